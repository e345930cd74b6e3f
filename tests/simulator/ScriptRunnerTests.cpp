#include "platform/UserInterface.h"
#include "simulator/ConsoleAppWrapper.h"
#include "simulator/CorvaneScriptRunner.h"
#include "simulator/Installation.h"
#include "standins/simulator/Channel.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

class TTestRunner : public TCorvaneScriptRunner {
public:
    using TCorvaneScriptRunner::TCorvaneScriptRunner;

    std::vector<std::string> Body;
    std::string PathInBody; // quoted into the script when set
    bool ResultsRead = false;

protected:
    void WriteScriptBody(TScriptFile& script) override {
        if (!PathInBody.empty()) script.Add("Echo /file " + TScriptFile::Quote(PathInBody) + " x");
        for (const std::string& line : Body) script.Add(line);
    }
    bool ReadResults() override {
        ResultsRead = true;
        return true;
    }
};

class ScriptRunnerTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetMessagePump({});
        StopStandIn();
    }

    void UseStandIn() const {
        environment.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\"");
    }
    // A simulator whose tool accepts every request and does nothing.
    void UseSilentSimulator() const {
        environment.SetRegistryCommand(environment.MakeInstallation("silent", "", "/bin/true") +
                                       "bin/corvane");
    }

    int StandInId() const {
        std::ifstream file(standin::GetStandInPaths().pid);
        int id = 0;
        file >> id;
        return id;
    }
    // Kills the stand-in this test started, by its id, and waits until it is gone.
    void StopStandIn() const {
        const int id = StandInId();
        if (id <= 0) return;
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", error);
        if (error || program.filename() != "corvane") return;
        testing::KillProcessById(id);
        Eventually([] { return !IsSimulatorRunning(); }, 5s);
    }

    std::string ToolRun(const std::string& arguments, int& exitCode) const {
        std::string output;
        TConsoleAppWrapper tool(
            CORVANE_STANDIN_SIM_DIR "/bin/cvcommand", arguments, "", "",
            [&](const std::string& line) { output += line + "\n"; }, nullptr, true, nullptr, false);
        exitCode = tool.Execute(20, false, 0);
        return output;
    }

    std::string MessageLog() const {
        return testing_support::ReadFileBytes(standin::GetStandInPaths().messageLog);
    }

    testing::PrivateEnvironment environment;
};

TEST_F(ScriptRunnerTest, RunsAScriptThroughTheStandInAndErasesTheMarkers) {
    UseStandIn();
    TTestRunner runner("LumoraTest", "");
    const std::string out = TScriptFile::Quote(runner.OutputFile);
    runner.Body = {"Let greeting = hello", "  Echo /file   " + out + " {greeting}",
                   "  Echo /append " + out + " second"};
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_TRUE(runner.ResultsRead);
    EXPECT_EQ(runner.ErrorText, "");
    EXPECT_EQ(testing_support::ReadFileBytes(runner.OutputFile), "hello\nsecond\n");
    EXPECT_FALSE(platform::FileExists(runner.StartMarkerPath()));
    EXPECT_FALSE(platform::FileExists(runner.EndMarkerPath()));
    EXPECT_EQ(runner.OutputFile, GetTempDir() + "LumoraTest.out");
    EXPECT_EQ(testing_support::ReadFileBytes(runner.ScriptPath()),
              "Echo /file \"" + runner.StartMarkerPath() +
                  "\" Script Started !!\r\n"
                  "Let greeting = hello\r\n"
                  "  Echo /file   " +
                  out + " {greeting}\r\n  Echo /append " + out + " second\r\nEcho /file \"" +
                  runner.EndMarkerPath() + "\" Script Finished !!\r\n");
    EXPECT_TRUE(IsSimulatorRunning());

    // The running simulator takes the next script, and the output of the last run is erased first.
    runner.Body = {"Echo /file " + out + " again"};
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_EQ(testing_support::ReadFileBytes(runner.OutputFile), "again\n");
}

TEST_F(ScriptRunnerTest, StartTimeOutAgainstASimulatorThatNeverReacts) {
    UseSilentSimulator();
    TTestRunner runner("LumoraSilent", "");
    runner.StartTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.Run());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(runner.ErrorText, "Timed out waiting for Corvane script to execute.\r\n\r\nTry starting "
                                "Corvane/Quellin and closing all open dialogs.");
    EXPECT_FALSE(runner.ResultsRead);
}

TEST_F(ScriptRunnerTest, AbortDuringTheStartWaitEndsTheRun) {
    UseSilentSimulator();
    TTestRunner runner("LumoraAbort", "");
    runner.StartTimeout = 0;
    runner.PumpMessages = true;
    platform::SetMessagePump([&] { runner.Aborted = true; });
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText, "Corvane script run aborted");
    EXPECT_FALSE(runner.ResultsRead);
}

TEST_F(ScriptRunnerTest, SimulatorKilledDuringTheEndWait) {
    UseStandIn();
    TTestRunner runner("LumoraKilled", "");
    runner.Body = {"Hang"}; // unknown to the simulator: the script stops before its end marker
    runner.EndTimeout = 0;
    runner.PumpMessages = true;
    const auto start = std::chrono::steady_clock::now();
    // Only a guard against a hanging test: the wait has no limit of its own.
    platform::SetMessagePump([&] {
        if (std::chrono::steady_clock::now() - start > 20s) runner.Aborted = true;
    });
    std::thread killer([&] {
        if (!Eventually([&] { return platform::FileExists(runner.StartMarkerPath()); }, 10s)) return;
        // The start wait sees the marker within one polling interval; by then the end wait runs.
        std::this_thread::sleep_for(1200ms);
        testing::KillProcessById(StandInId());
    });
    EXPECT_FALSE(runner.Run());
    killer.join();
    EXPECT_EQ(runner.ErrorText, "Corvane shut down during running of script");
    EXPECT_NE(MessageLog().find("line 2: Unknown command: Hang"), std::string::npos) << MessageLog();
}

TEST_F(ScriptRunnerTest, StaleMarkersAreErasedBeforeTheLaunch) {
    UseSilentSimulator();
    TTestRunner runner("LumoraStale", "");
    runner.StartTimeout = 1;
    std::ofstream(runner.StartMarkerPath()) << "Script Started !!";
    std::ofstream(runner.EndMarkerPath()) << "Script Finished !!";
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText.substr(0, 48), "Timed out waiting for Corvane script to execute.");
    EXPECT_FALSE(platform::FileExists(runner.StartMarkerPath()));
    EXPECT_FALSE(platform::FileExists(runner.EndMarkerPath()));
}

TEST_F(ScriptRunnerTest, AStaleEndMarkerDoesNotEndTheEndWait) {
    UseStandIn();
    TTestRunner runner("LumoraStaleEnd", "");
    runner.Body = {"Hang"};
    runner.EndTimeout = 1;
    std::ofstream(runner.EndMarkerPath()) << "Script Finished !!";
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText.substr(0, 48), "Timed out waiting for Corvane script to execute.");
}

TEST_F(ScriptRunnerTest, APathThatWouldChangeTheScriptIsRefusedBeforeAnythingIsWritten) {
    UseStandIn();
    for (const std::string path : {"/tmp/a\"b.out", "/tmp/a\rb.out", "/tmp/a\nEchoBad.out"}) {
        TTestRunner runner("LumoraInvalid", "");
        runner.PathInBody = path;
        EXPECT_FALSE(runner.Run());
        EXPECT_EQ(runner.ErrorText, "Invalid character in file name: " + path);
        EXPECT_FALSE(platform::FileExists(runner.ScriptPath()));
    }
    EXPECT_EQ(StandInId(), 0) << "no simulator was asked to start";
}

TEST_F(ScriptRunnerTest, NoInstallationFailsAfterErasingTheOutput) {
    environment.SetRegistryCommand("");
    TTestRunner runner("LumoraNoInstall", "");
    std::ofstream(runner.OutputFile) << "old answer";
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText, "Can't find valid Corvane installation");
    EXPECT_FALSE(platform::FileExists(runner.OutputFile));
}

TEST_F(ScriptRunnerTest, AToolThatFailsIsReportedWithItsExitCode) {
    environment.SetRegistryCommand(environment.MakeInstallation("broken", "", "/bin/false") + "bin/corvane");
    TTestRunner runner("LumoraBroken", "");
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText, "Error running script, cvCommmand.exe terminated with exit code: 1");
}

TEST_F(ScriptRunnerTest, ASecondRunnerOfTheSameNameOverwritesTheScript) {
    TTestRunner first("LumoraSame", "");
    first.Body = {"Let a = 1"};
    first.WriteScript();
    TTestRunner second("LumoraSame", "");
    second.Body = {"Let b = 2"};
    second.WriteScript();
    const std::string script = testing_support::ReadFileBytes(first.ScriptPath());
    EXPECT_EQ(script.find("Let a"), std::string::npos);
    EXPECT_NE(script.find("Let b = 2"), std::string::npos);
}

TEST_F(ScriptRunnerTest, AbortRequestsReachTheRunningSimulatorOnly) {
    int exitCode = -1;
    EXPECT_EQ(ToolRun("-immediate Abort", exitCode), "");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(StandInId(), 0) << "an abort starts no simulator";

    UseStandIn();
    TTestRunner runner("LumoraBeforeAbort", "");
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    ToolRun("-immediate Abort", exitCode);
    EXPECT_EQ(exitCode, 0);
    ToolRun("-immediate AbortQuellin", exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(MessageLog(), "Abort requested\nQuellin abort requested\n");
}

TEST_F(ScriptRunnerTest, TheToolRefusesRequestsItDoesNotKnow) {
    int exitCode = -1;
    EXPECT_EQ(ToolRun("-launch Frobnicate", exitCode),
              "usage: cvcommand [-launch | -immediate] Execute PATH | Abort | AbortQuellin\n");
    EXPECT_EQ(exitCode, 2);
}

} // namespace
} // namespace corvane
