/*
 * Tests TConsoleAppWrapper by running PROCESS_HELPER with command words such as write, error,
 * sleep, repeat, args, cwd, env, wait and touch. The fixture's wrapper records every new line as
 * N:line and every line update as U:line in events. Run sets the arguments and calls Execute with
 * a time-out and a flag for whether output resets it. Tests cover line splitting, exit codes,
 * time-outs reported as kStillActive, Kill called from an event, a nested Execute, message
 * pumping, the child's own PATH, a failed start, and a launch mode that returns at once.
 */
#include "platform/PlatformError.h"
#include "platform/UserInterface.h"
#include "simulator/ConsoleAppWrapper.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDirectory;

// Captures the helper's output and records every event as "N:line" (new line) or "U:line" (line update).
class CaptureTest : public ::testing::Test {
protected:
    std::vector<std::string> events;
    // The last argument is false here, so Execute waits for the child; the launch test passes true
    // and returns at once.
    TConsoleAppWrapper wrapper{PROCESS_HELPER,
                               "",
                               "",
                               "",
                               [this](const std::string& line) { events.push_back("N:" + line); },
                               [this](const std::string& line) { events.push_back("U:" + line); },
                               true,
                               nullptr,
                               false};

    std::int32_t Run(const std::string& arguments, int timeoutSeconds = 20,
                     bool resetTimeoutOnOutput = false) {
        wrapper.Arguments = arguments;
        return wrapper.Execute(timeoutSeconds, resetTimeoutOnOutput, 0);
    }
};

TEST_F(CaptureTest, SplitsOutputIntoLinesAndLineUpdates) {
    const std::string longLine(600, 'x');
    const struct {
        // In the source, \\r is a backslash and r, which the helper turns into a carriage return.
        std::string output; // escaped for the helper
        std::vector<std::string> expected;
    } cases[] = {
        {"a\\r\\nb\\r\\n", {"N:a", "N:b"}},
        {"a\\r\\n\\r\\nb\\r\\n", {"N:a", "N:", "N:b"}},
        {"10%\\r20%\\r100%\\r\\ndone\\r\\n", {"N:10%", "U:20%", "U:100%", "N:done"}},
        {"x\\r\\nstep 1\\rstep 2\\r\\n", {"N:x", "N:step 1", "U:step 2"}},
        {"no line end", {"N:no line end"}},
        {"unix\\nlines\\n", {"N:unix", "N:lines"}},
        {"File: a.cir\\r\\n   line 3 of 9   \\r\\nafter\\r\\n", {"N:File: a.cir: line 3 of 9", "N:after"}},
        {"lib/m.lib file Not found\\r\\n include \\r\\n", {"N:lib/m.lib file Not found: include"}},
        {"file: lower case\\r\\nfile not found\\r\\n", {"N:file: lower case", "N:file not found"}},
        {"File: held to the end\\r\\n", {"N:File: held to the end"}},
        // Each full piece counts as a new line; the rest, flushed at the end, follows without a line feed.
        {longLine,
         {"N:" + longLine.substr(0, 257), "N:" + longLine.substr(257, 257), "U:" + longLine.substr(514)}},
    };
    for (const auto& c : cases) {
        events.clear();
        EXPECT_EQ(Run("write \"" + c.output + "\""), 0);
        EXPECT_EQ(events, c.expected) << c.output;
    }
}

TEST_F(CaptureTest, CapturesStandardErrorAndReturnsTheExitCode) {
    // Standard error is captured like standard output.
    EXPECT_EQ(Run("error \"problem\\r\\n\" exit 3"), 3);
    EXPECT_EQ(events, std::vector<std::string>{"N:problem"});
}

TEST_F(CaptureTest, PassesQuotedArgumentsAndTheWorkingDirectory) {
    ScratchDirectory scratch;
    wrapper.WorkingDirectory = scratch.Path();
    Run("args \"two words\" plain");
    EXPECT_EQ(events, (std::vector<std::string>{"N:[two words]", "N:[plain]"}));
    events.clear();
    Run("cwd");
    // Canonical resolves links in the scratch path, so it matches the helper's own report.
    EXPECT_EQ(events, std::vector<std::string>{"N:" + std::filesystem::canonical(scratch.Path()).string()});
}

TEST_F(CaptureTest, TimeOutEndsTheChildAndReportsItStillActive) {
    // Both 0 and 1 second end a child that would sleep 20 s, and each returns kStillActive within
    // 5 s.
    for (int timeoutSeconds : {0, 1}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run("write \"started\\r\\n\" sleep 20000", timeoutSeconds), platform::kStillActive);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(wrapper.Running());
    }
    // Output read before the time-out struck is delivered.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "N:started");
}

TEST_F(CaptureTest, OutputResetsTheTimeOutOnlyWhenAsked) {
    // Output every 100 ms for 1.5 s against a limit of 1 s.
    EXPECT_EQ(Run("repeat 15 100 \"tick\\r\\n\"", 1, true), 0);
    EXPECT_EQ(events.size(), 15u);
    events.clear();
    EXPECT_EQ(Run("repeat 15 100 \"tick\\r\\n\"", 1, false), platform::kStillActive);
    EXPECT_LT(events.size(), 15u);
}

TEST_F(CaptureTest, KillFromAnEventEndsTheChild) {
    wrapper.OnNewLine = [this](const std::string&) { wrapper.Kill(); };
    const auto start = std::chrono::steady_clock::now();
    // Kill from inside the new-line event ends the sleeping child, and Execute returns 0.
    EXPECT_EQ(Run("write \"go\\r\\n\" sleep 20000"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(wrapper.Running());
}

TEST_F(CaptureTest, KillWithAJobObjectEndsTheJob) {
    platform::ProcessGroup job;
    wrapper.JobObject = &job;
    wrapper.OnNewLine = [this](const std::string&) { wrapper.Kill(); };
    const auto start = std::chrono::steady_clock::now();
    Run("write \"go\\r\\n\" sleep 20000");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(CaptureTest, ASecondExecuteWhileRunningDoesNothing) {
    std::int32_t nested = -1;
    wrapper.OnNewLine = [&](const std::string& line) {
        events.push_back(line);
        EXPECT_TRUE(wrapper.Running());
        // A nested Execute returns 0 at once without starting a second child, so once is recorded
        // only once.
        nested = wrapper.Execute(20, false, 0);
    };
    EXPECT_EQ(Run("write \"once\\r\\n\" exit 5"), 5);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(events, std::vector<std::string>{"once"});
}

TEST_F(CaptureTest, PumpsMessagesWhileWaitingWhenAsked) {
    int pumped = 0;
    // The counter shows whether Execute calls the installed pump.
    platform::SetMessagePump([&] { ++pumped; });
    Run("sleep 300");
    EXPECT_EQ(pumped, 0);
    wrapper.PumpMessages = true;
    Run("sleep 300");
    // The pump is removed before the check, so it does not reach later tests.
    platform::SetMessagePump({});
    EXPECT_GT(pumped, 0);
}

TEST_F(CaptureTest, FindsTheProgramAlongTheChildsPathWithoutChangingOurs) {
    const std::filesystem::path helper = PROCESS_HELPER;
    const std::optional<std::string> ourPath = platform::ReadEnvironmentVariable("PATH");
    // Only the stem is given, so the helper must be found through the child's PATH.
    wrapper.ExecutablePath = helper.stem().string();
    // PATHEXT comes first on purpose: only the entry named PATH is the search path.
    wrapper.Environment = std::string("PATHEXT=.nothing") + '\0' + "PATH=" + helper.parent_path().string() +
                          '\0' + "CORVANE_PROBE=child" + '\0' + '\0';
    Run("env CORVANE_PROBE");
    EXPECT_EQ(events, std::vector<std::string>{"N:child"});
    // Our own PATH is unchanged.
    EXPECT_EQ(platform::ReadEnvironmentVariable("PATH"), ourPath);
}

TEST_F(CaptureTest, AProgramThatCannotStartRaisesTheSystemError) {
    ScratchDirectory scratch;
    wrapper.ExecutablePath = scratch.File("missing");
    // The failed start throws EPlatformError and leaves the wrapper not running.
    EXPECT_THROW(Run(""), platform::EPlatformError);
    EXPECT_FALSE(wrapper.Running());
}

TEST(ConsoleAppWrapper, TheLaunchConfigurationReturnsAtOnceAndTheChildGoesOn) {
    ScratchDirectory scratch;
    const std::string go = scratch.File("go");
    const std::string marker = scratch.File("marker");
    // The child waits for a file that appears only after Execute returned: a wrapper that waited for it
    // would time out and report the child as still active.
    TConsoleAppWrapper wrapper(PROCESS_HELPER, "wait \"" + go + "\" touch \"" + marker + "\"", "",
                               scratch.Path(), nullptr, nullptr, false, nullptr, true);
    wrapper.HideWindow = true;
    // Execute returns 0 at once, well within the 100 s limit.
    EXPECT_EQ(wrapper.Execute(100, false, 0), 0);
    EXPECT_FALSE(wrapper.Running());
    EXPECT_FALSE(platform::FileExists(marker));
    // Creating go lets the waiting child continue and touch the marker.
    std::ofstream(go).flush();
    EXPECT_TRUE(testing::Eventually([&] { return platform::FileExists(marker); }, 30s));
    // Running already reports false for this child, so it is ended by its id.
    testing::KillProcessById(wrapper.ProcessId());
}

} // namespace
} // namespace corvane
