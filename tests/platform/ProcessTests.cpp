/*
 * Starts the helper program named by PROCESS_HELPER with a script of commands, and checks its
 * output, exit code, working directory, environment and listing among the user's processes. Helper
 * builds options that capture output, and OutputOf drains that output with short waits until the
 * child has ended, so most tests compare a single string. It also checks group kills, FindOnPath
 * and the error text when a program cannot start.
 */
#include "platform/PlatformError.h"
#include "platform/Process.h"
#include "tests/platform/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::ScratchDirectory;

// captureOutput is set so ReadOutput has output to read; every other option keeps its default.
ProcessOptions Helper(std::vector<std::string> arguments) {
    ProcessOptions options;
    options.executable = PROCESS_HELPER;
    options.arguments = std::move(arguments);
    options.captureOutput = true;
    return options;
}

// Reads everything until the process has ended and its pipe is drained.
std::string OutputOf(Process& process) {
    std::string output;
    char chunk[64];
    bool ended = false;
    while (!ended) {
        // WaitFor turns true once the child has ended, but the inner loop still runs in that pass.
        // Output written just before the exit is therefore read before the outer loop stops.
        // ReadOutput returning 0 ends each inner loop.
        ended = process.WaitFor(20ms);
        while (std::size_t count = process.ReadOutput(chunk, sizeof chunk)) output.append(chunk, count);
    }
    return output;
}

// Listed processes carry a bare file name, so the directory of PROCESS_HELPER is dropped before
// comparing.
std::string HelperName() {
    return std::filesystem::path(PROCESS_HELPER).filename().string();
}

// Both the id and the name must match, so another program that happens to have the same id is not
// taken for the helper.
bool IsListed(const Process& process) {
    const std::vector<RunningProcess> processes = CurrentUserProcesses();
    return std::any_of(processes.begin(), processes.end(), [&](const RunningProcess& listed) {
        return listed.id == process.Id() && listed.name == HelperName();
    });
}

TEST(Process, CapturesStandardOutputAndErrorAndTheExitCode) {
    // Standard error arrives in the same captured text as standard output, in the order the helper
    // wrote them.
    Process process = Process::Start(Helper({"write", "out\\n", "error", "err\\n", "exit", "7"}));
    EXPECT_EQ(OutputOf(process), "out\nerr\n");
    EXPECT_EQ(process.ExitCode(), 7);
}

TEST(Process, PassesArgumentsUnchangedAndWithoutAShell) {
    // A shell would expand $HOME and *; seeing them unchanged shows none is used. The empty last
    // argument must still arrive, as [].
    Process process = Process::Start(Helper({"args", "two words", "$HOME", "*", "a\"b", ""}));
    EXPECT_EQ(OutputOf(process), "[two words]\r\n[$HOME]\r\n[*]\r\n[a\"b]\r\n[]\r\n");
}

TEST(Process, UsesTheGivenWorkingDirectoryAndEnvironment) {
    ScratchDirectory scratch;
    // A given environment replaces the parent's instead of adding to it: CORVANE_INHERITED is set
    // in the parent yet reads <unset> in the child.
    ProcessOptions options = Helper({"cwd", "env", "CORVANE_PROBE", "env", "CORVANE_INHERITED"});
    options.workingDirectory = scratch.Path();
    options.environment = std::vector<std::string>{"CORVANE_PROBE=given"};
    testing::ScopedVariable inherited("CORVANE_INHERITED", "parent");
    Process process = Process::Start(options);
    // The child reports its directory as the system resolves it, which can be spelled differently
    // from the scratch path, so both sides are compared in canonical form.
    const std::string expectedDirectory = std::filesystem::canonical(scratch.Path()).string();
    EXPECT_EQ(OutputOf(process), expectedDirectory + "\r\ngiven\r\n<unset>\r\n");
}

TEST(Process, InheritsTheEnvironmentWhenNoneIsGiven) {
    testing::ScopedVariable inherited("CORVANE_INHERITED", "parent");
    // Without an environment in the options, the child sees the value set in the parent just
    // before the start.
    Process process = Process::Start(Helper({"env", "CORVANE_INHERITED"}));
    EXPECT_EQ(OutputOf(process), "parent\r\n");
}

TEST(Process, ReportsTheSystemMessageWhenTheProgramCannotStart) {
    ScratchDirectory scratch;
    const std::string missing = scratch.File("no-such-program");
    ProcessOptions options;
    options.executable = missing;
    try {
        Process::Start(options);
        // This line is reached only if Start returned instead of throwing EPlatformError.
        FAIL() << "started";
    } catch (const EPlatformError& error) {
#ifdef _WIN32
        // The system's wording differs between Windows versions; the start is ours.
        EXPECT_TRUE(std::string(error.what()).starts_with("Cannot start " + missing + ": ")) << error.what();
#else
        // The message is "Cannot start ", the path, ": " and the system's text for a missing file.
        EXPECT_EQ(std::string(error.what()), "Cannot start " + missing + ": No such file or directory");
#endif
    }
}

TEST(Process, ARunningProcessIsListedWithItsNameUntilKilled) {
    // A 20-second sleep keeps the child alive for the whole test.
    Process process = Process::Start(Helper({"sleep", "20000"}));
    // While the child runs, a short wait returns false and ExitCode gives kStillActive.
    EXPECT_FALSE(process.WaitFor(50ms));
    EXPECT_EQ(process.ExitCode(), kStillActive);
    EXPECT_TRUE(IsListed(process));
    process.Kill();
    // Once Kill returns, the process is already gone from the listing, and the test expects the
    // killed child to report exit code 0.
    EXPECT_FALSE(IsListed(process));
    EXPECT_TRUE(process.WaitFor(0ms));
    EXPECT_EQ(process.ExitCode(), 0);
}

TEST(Process, GroupKillEndsEveryMember) {
    ProcessGroup group;
    // Both members join the same group, and one group Kill must end them both within the 5-second
    // waits.
    Process first = Process::Start(Helper({"sleep", "20000"}), &group);
    Process second = Process::Start(Helper({"sleep", "20000"}), &group);
    group.Kill();
    EXPECT_TRUE(first.WaitFor(5000ms));
    EXPECT_TRUE(second.WaitFor(5000ms));
}

TEST(Process, GroupTakesNewMembersAfterTheEarlierOnesEnded) {
    ProcessGroup group;
    // With no arguments the helper exits at once with 0. The group must still take a later member
    // and kill it.
    Process first = Process::Start(Helper({}), &group);
    ASSERT_TRUE(first.WaitFor(5000ms));
    Process second = Process::Start(Helper({"sleep", "20000"}), &group);
    group.Kill();
    EXPECT_TRUE(second.WaitFor(5000ms));
}

TEST(Process, ReadOutputDoesNotBlockWhileTheChildIsSilent) {
    Process process = Process::Start(Helper({"sleep", "20000"}));
    char chunk[16];
    // ReadOutput returns 0 at once while the child has written nothing, instead of waiting for
    // output. Kill then ends the sleeper so it does not outlive the test.
    EXPECT_EQ(process.ReadOutput(chunk, sizeof chunk), 0u);
    process.Kill();
}

TEST(Process, FindOnPathLooksAlongTheGivenPathOnly) {
    ScratchDirectory empty;
    ScratchDirectory tools;
    const std::filesystem::path helper = PROCESS_HELPER;
    const std::string name = helper.filename().string();
    // The helper is copied into a second directory. The search path lists an empty directory
    // first, so the search must pass over it.
    std::filesystem::copy_file(helper, std::filesystem::path(tools.Path()) / name);
#ifdef _WIN32
    const std::string path = empty.Path() + ";" + tools.Path();
    const std::string expected = tools.Path() + "\\" + name;
    // On Windows the search is made by stem and the result carries the extension; on POSIX the
    // full name is searched.
    const std::string stem = helper.stem().string();
#else
    const std::string path = empty.Path() + ":" + tools.Path();
    const std::string expected = tools.Path() + "/" + name;
    const std::string stem = name;
#endif
    EXPECT_EQ(FindOnPath(stem, path), expected);
    // When nothing is found, the name comes back unchanged, and a full path is returned as it is.
    EXPECT_EQ(FindOnPath(stem, empty.Path()), stem);
    EXPECT_EQ(FindOnPath(expected, empty.Path()), expected);
}

#ifndef _WIN32
TEST(Process, FindOnPathSkipsFilesThatAreNotExecutable) {
    ScratchDirectory scratch;
    std::ofstream(scratch.File("tool")) << "data";
    // A file without execute permission is passed over, so the bare name comes back.
    EXPECT_EQ(FindOnPath("tool", scratch.Path()), "tool");
}
#endif

#ifdef _WIN32
TEST(Process, RunsTheCommandInterpreterWithCapturedOutput) {
    ProcessOptions options;
    // The interpreter is looked up along the real PATH; an unset PATH gives an empty search.
    options.executable = FindOnPath("cmd.exe", ReadEnvironmentVariable("PATH").value_or(""));
    options.arguments = {"/c", "echo", "hello"};
    options.captureOutput = true;
    options.hideWindow = true;
    Process process = Process::Start(options);
    // hideWindow is set so no console window appears. echo ends its line with CR LF.
    EXPECT_EQ(OutputOf(process), "hello\r\n");
    EXPECT_EQ(process.ExitCode(), 0);
}
#endif

} // namespace
} // namespace corvane::platform
