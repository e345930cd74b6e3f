#include "corvane/CorvaneFrontEnd.h"
#include "netlist/LineHelpers.h"
#include "platform/UserInterface.h"
#include "quellin/QuellinBackEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "simulator/ConsoleAppWrapper.h"
#include "simulator/CorvaneScriptRunner.h"
#include "simulator/ExtractionScripts.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "simulator/VersionGate.h"
#include "standins/host/StandInHost.h"
#include "standins/simulator/Channel.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tests/TestSupport.h"
#include "tests/simulator/DialogLog.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class TTestRunner : public TCorvaneScriptRunner {
public:
    using TCorvaneScriptRunner::HandOver;
    using TCorvaneScriptRunner::TCorvaneScriptRunner;

    std::vector<std::string> Body;
    // Written as an Echo line before the body; a path that cannot be quoted makes Run fail before
    // any script file exists, as a test below shows.
    std::string PathInBody; // quoted into the script when set
    bool ResultsRead = false;

protected:
    void WriteScriptBody(TScriptFile& script) override {
        if (!PathInBody.empty()) script.Add("Echo /file " + TScriptFile::Quote(PathInBody) + " x");
        for (const std::string& line : Body) script.Add(line);
    }
    // Only records the call, so the tests can tell whether a run got as far as reading results.
    bool ReadResults() override {
        ResultsRead = true;
        return true;
    }
};

class ScriptRunnerTest : public ::testing::Test {
protected:
    // Only the simulator this test started counts as running, whatever else runs on the machine.
    void SetUp() override {
        SetSimulatorProcessFilter([this](int id) { return id == StandInId(); });
    }
    void TearDown() override {
        platform::SetMessagePump({});
        StopStandIn();
        SetSimulatorProcessFilter({});
    }

    void UseStandIn() const {
        // Quoted executable and "%1" argument, in the registry command form that
        // ReadInstallPathFromRegistry parses.
        environment.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\"");
    }
    // A simulator whose tool accepts every request and does nothing.
    void UseSilentSimulator() const {
        // The tool is /bin/true: it succeeds but no simulator writes the start marker, so runs end
        // on the start time-out.
        environment.SetRegistryCommand(environment.MakeInstallation("silent", "", "/bin/true") +
                                       "bin/corvane");
    }

    // A simulator whose command-line tool is a shell script with the given body; the script first writes its
    // process id into the file whose path is returned. $3 is the script path without extension.
    std::string UseScriptedTool(const std::string& body) const {
        const std::string installation = environment.MakeInstallation("scripted", "", "");
        const std::string tool = installation + "bin/cvcommand";
        std::filesystem::remove(tool);
        // The pid is written before the body runs, and the bodies use exec, so the pid file names
        // the process that runs sleep.
        std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << installation << "tool.pid'\n" << body << "\n";
        // Owner-only permissions, enough for the test's own user to run the tool.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        environment.SetRegistryCommand(installation + "bin/corvane");
        return installation + "tool.pid";
    }
    // True once the tool whose id is in the file has ended and is not left behind as a zombie.
    static bool ToolGone(const std::string& pidFile) {
        std::ifstream file(pidFile);
        int id = 0;
        file >> id;
        // kill with signal 0 still succeeds on a zombie, so ESRCH means the process has ended and
        // been reaped; the id > 0 check keeps an empty file from sending to the process group.
        return id > 0 && ::kill(id, 0) != 0 && errno == ESRCH;
    }

    static int StandInId() { return testing::StandInProcessId(); }
    static void StopStandIn() { testing::StopStandIn(); }

    std::string ToolRun(const std::string& arguments, int& exitCode) const {
        std::string output;
        TConsoleAppWrapper tool(
            CORVANE_STANDIN_SIM_DIR "/bin/cvcommand", arguments, "", "",
            [&](const std::string& line) { output += line + "\n"; }, nullptr, true, nullptr, false);
        exitCode = tool.Execute(20, false, 0);
        return output;
    }

    // A script line that keeps the simulator busy for minutes.
    std::string LongSimulation() const {
        // A 10 s transient at 100 ns steps, long enough that the end marker does not come during
        // the test.
        const std::string netlist = environment.Path() + "/long.net";
        std::ofstream(netlist) << "V1 in 0 SIN 0 1 1k\r\nR1 in out 1k\r\nC1 out 0 1u\r\n.tran 100n 10\r\n";
        return "Run /noerr " + TScriptFile::Quote(netlist);
    }

    std::string MessageLog() const {
        return testing_support::ReadFileBytes(standin::GetStandInPaths().messageLog);
    }

    testing::PrivateEnvironment environment;
};

TEST_F(ScriptRunnerTest, RunsAScriptThroughTheStandInAndErasesTheMarkers) {
    UseStandIn();
    // An empty output path gives the default OutputFile in the temp directory, named after the
    // runner.
    TTestRunner runner("LumoraTest", "");
    const std::string out = TScriptFile::Quote(runner.OutputFile);
    // The leading and repeated blanks are kept as written, as the script text checked below shows.
    runner.Body = {"Let greeting = hello", "  Echo /file   " + out + " {greeting}",
                   "  Echo /append " + out + " second"};
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_TRUE(runner.ResultsRead);
    EXPECT_EQ(runner.ErrorText, "");
    EXPECT_EQ(testing_support::ReadFileBytes(runner.OutputFile), "hello\nsecond\n");
    EXPECT_FALSE(platform::FileExists(runner.StartMarkerPath()));
    EXPECT_FALSE(platform::FileExists(runner.EndMarkerPath()));
    EXPECT_EQ(runner.OutputFile, GetTempDir() + "LumoraTest.out");
    // The script opens with the start-marker Echo and closes with the end-marker Echo around the
    // body, with CRLF line endings.
    EXPECT_EQ(testing_support::ReadFileBytes(runner.ScriptPath()),
              "Echo /file \"" + runner.StartMarkerPath() +
                  "\" Script Started !!\r\n"
                  "Let greeting = hello\r\n"
                  "  Echo /file   " +
                  out + " {greeting}\r\n  Echo /append " + out + " second\r\nEcho /file \"" +
                  runner.EndMarkerPath() + "\" Script Finished !!\r\n");
    // The simulator is left running after the run.
    EXPECT_TRUE(IsSimulatorRunning());

    // The running simulator takes the next script, and the output of the last run is erased first.
    runner.Body = {"Echo /file " + out + " again"};
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_EQ(testing_support::ReadFileBytes(runner.OutputFile), "again\n");
}

// A script the simulator abandons ends the wait at once with the simulator's reason, whatever the limits, and
// the failure marker goes with the other markers.
TEST_F(ScriptRunnerTest, AnAbandonedScriptEndsTheWaitWithTheSimulatorsReason) {
    UseStandIn();
    TTestRunner runner("LumoraTest", "");
    // With EndTimeout 0 the end wait has no limit, so only the failure marker can end it.
    runner.EndTimeout = 0;
    const struct {
        std::vector<std::string> body;
        std::string reason;
    } cases[] = {
        {{"Frobnicate now"}, "Unknown command: Frobnicate"},
        {{"Echo /file \"" + environment.Path() + "/missing/x.txt\" x"},
         "Cannot create " + environment.Path() + "/missing/x.txt: No such file or directory"},
    };
    for (const auto& c : cases) {
        runner.Body = c.body;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(runner.Run());
        // Without the failure marker the end wait would last for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        EXPECT_EQ(runner.ErrorText,
                  kScriptStoppedText + ("Error in " + runner.ScriptPath() + " line 2: " + c.reason));
        EXPECT_FALSE(runner.ResultsRead);
        // The failure marker is deleted together with the start and end markers.
        EXPECT_FALSE(platform::FileExists(runner.FailureMarkerPath()));
    }
    // A failure marker left over does not end the next run.
    std::ofstream(runner.FailureMarkerPath()) << "stale\n";
    runner.Body = {};
    EXPECT_TRUE(runner.Run()) << runner.ErrorText;
}

TEST_F(ScriptRunnerTest, StartTimeOutAgainstASimulatorThatNeverReacts) {
    UseSilentSimulator();
    TTestRunner runner("LumoraSilent", "");
    // A one-second start wait, so the run takes at least one second before it fails.
    runner.StartTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.Run());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(runner.ErrorText, "Timed out waiting for Corvane script to execute.\r\n\r\nTry starting "
                                "Corvane/Quellin and closing all open dialogs.");
    EXPECT_FALSE(runner.ResultsRead);
}

TEST_F(ScriptRunnerTest, AbortDuringTheStartWaitEndsTheRun) {
    UseSilentSimulator();
    TTestRunner runner("LumoraAbort", "");
    // StartTimeout 0 with the pump on: only the abort set by the pump ends the start wait.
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
    runner.Body = {LongSimulation()}; // busy long after the start marker
    runner.EndTimeout = 0;
    runner.PumpMessages = true;
    // Run's steps are taken one by one, so the killing pump is installed only once the start
    // marker exists.
    ASSERT_TRUE(runner.WriteScript());
    ASSERT_TRUE(runner.HandOver()) << runner.ErrorText;
    ASSERT_TRUE(runner.WaitForFile(runner.StartMarkerPath(), 30)) << runner.ErrorText;
    // The pump runs only inside the end wait from here on: the simulator dies while that wait runs.
    platform::SetMessagePump([&] { testing::KillProcessById(StandInId()); });
    // The wait fails because the simulator is gone; DeleteMarkers follows, as in a run, and
    // ErrorText then names the shutdown.
    EXPECT_FALSE(runner.WaitForFile(runner.EndMarkerPath(), 60));
    runner.DeleteMarkers();
    EXPECT_EQ(runner.ErrorText, "Corvane shut down during running of script") << MessageLog();
}

TEST_F(ScriptRunnerTest, StaleMarkersAreErasedBeforeTheLaunch) {
    UseSilentSimulator();
    TTestRunner runner("LumoraStale", "");
    runner.StartTimeout = 1;
    // Leftover markers from an earlier run; had they been kept, the stale start marker could have
    // ended the start wait at once.
    std::ofstream(runner.StartMarkerPath()) << "Script Started !!";
    std::ofstream(runner.EndMarkerPath()) << "Script Finished !!";
    EXPECT_FALSE(runner.Run());
    // The first 48 characters are the first sentence of the time-out text, up to "execute.".
    EXPECT_EQ(runner.ErrorText.substr(0, 48), "Timed out waiting for Corvane script to execute.");
    EXPECT_FALSE(platform::FileExists(runner.StartMarkerPath()));
    EXPECT_FALSE(platform::FileExists(runner.EndMarkerPath()));
}

TEST_F(ScriptRunnerTest, AStaleEndMarkerDoesNotEndTheEndWait) {
    UseStandIn();
    TTestRunner runner("LumoraStaleEnd", "");
    runner.Body = {LongSimulation()};
    runner.EndTimeout = 1;
    // A stale end marker is present at launch; the long simulation keeps the real one from coming,
    // so the one-second end wait times out.
    std::ofstream(runner.EndMarkerPath()) << "Script Finished !!";
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText.substr(0, 48), "Timed out waiting for Corvane script to execute.");
}

// A script that never ends fails with the time-out, and the runner has the simulator stop it: the next
// script runs at once instead of waiting behind it.
TEST_F(ScriptRunnerTest, AHungScriptEndsWithTheTimeOutAndIsStopped) {
    UseStandIn();
    TTestRunner hung("LumoraHung", "");
    // The loop never ends, so the run can end only through the one-second end time-out.
    hung.Body = {"Let n = 0", "while 1 <> 2", "Let n = 1", "endwhile"};
    hung.EndTimeout = 1;
    EXPECT_FALSE(hung.Run());
    EXPECT_EQ(hung.ErrorText, kTimedOutText);
    EXPECT_FALSE(hung.ResultsRead);
    EXPECT_TRUE(
        testing::Eventually([&] { return MessageLog().find("Script aborted") != std::string::npos; }, 30s))
        << MessageLog();
    EXPECT_EQ(MessageLog().find("Script stopped after"), std::string::npos) << "the loop ran to its bound";
    TTestRunner next("LumoraNext", "");
    next.Body = {"Echo /file " + TScriptFile::Quote(next.OutputFile) + " done"};
    // A five-second start wait is enough only if the hung script no longer holds the simulator.
    next.StartTimeout = 5;
    ASSERT_TRUE(next.Run()) << next.ErrorText;
    EXPECT_EQ(testing_support::ReadFileBytes(next.OutputFile), "done\n");
}

TEST_F(ScriptRunnerTest, APathThatWouldChangeTheScriptIsRefusedBeforeAnythingIsWritten) {
    UseStandIn();
    // A double quote, a CR and an LF in the path.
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
    // An empty registry command leaves no installation to find.
    environment.SetRegistryCommand("");
    TTestRunner runner("LumoraNoInstall", "");
    std::ofstream(runner.OutputFile) << "old answer";
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(runner.ErrorText, "Can't find valid Corvane installation");
    // The old output is erased even though the run fails.
    EXPECT_FALSE(platform::FileExists(runner.OutputFile));
}

TEST_F(ScriptRunnerTest, AToolThatFailsIsReportedWithItsExitCode) {
    // The tool is /bin/false, which exits with code 1.
    environment.SetRegistryCommand(environment.MakeInstallation("broken", "", "/bin/false") + "bin/corvane");
    TTestRunner runner("LumoraBroken", "");
    EXPECT_FALSE(runner.Run());
    // "cvCommmand" with three m is the text users know from the simulator's own message.
    EXPECT_EQ(runner.ErrorText, "Error running script, cvCommmand.exe terminated with exit code: 1");
}

TEST_F(ScriptRunnerTest, ASecondRunnerOfTheSameNameOverwritesTheScript) {
    TTestRunner first("LumoraSame", "");
    first.Body = {"Let a = 1"};
    first.WriteScript();
    TTestRunner second("LumoraSame", "");
    second.Body = {"Let b = 2"};
    // The same name gives the same script path, so the second script replaces the first.
    second.WriteScript();
    const std::string script = testing_support::ReadFileBytes(first.ScriptPath());
    EXPECT_EQ(script.find("Let a"), std::string::npos);
    EXPECT_NE(script.find("Let b = 2"), std::string::npos);
}

TEST_F(ScriptRunnerTest, ScriptNamesMustBePlainFileNames) {
    UseSilentSimulator();
    // Empty, dot names, parent and child paths, a backslash and a drive prefix; each must fail
    // before any file is written and leave the output file in place.
    for (const std::string name : {"", ".", "..", "../LumoraUp", "sub/LumoraDown", "a\\b", "C:Lumora"}) {
        TTestRunner runner(name, environment.Path() + "/answer.out");
        std::ofstream(runner.OutputFile) << "kept";
        EXPECT_FALSE(runner.Run()) << name;
        EXPECT_EQ(runner.ErrorText, "Invalid character in file name: " + name);
        EXPECT_THROW(runner.WriteScript(), EInvalidFileName) << name;
        EXPECT_TRUE(platform::FileExists(runner.OutputFile)) << name;
    }
    // Nothing was written to the temp directory, and no script was written outside it.
    EXPECT_TRUE(std::filesystem::is_empty(GetTempDir()));
    EXPECT_FALSE(platform::FileExists(environment.Path() + "/LumoraUp.cvscr"));
}

TEST_F(ScriptRunnerTest, TheToolGetsTheScriptPathUnchanged) {
    // Blanks, and a backslash that a careless quoting would take for an escape.
    const std::string temp = environment.Path() + "/my run\\";
    std::filesystem::create_directories(temp);
    testing::ScopedVariable tmpdir("TMPDIR", temp);
    const std::string arguments = environment.Path() + "/arguments";
    // The tool plays the simulator: it writes both markers at once.
    UseScriptedTool("printf '%s\\n' \"$@\" > '" + arguments + "'\n: > \"$3.started\"\n: > \"$3.ended\"");
    TTestRunner runner("LumoraArguments", "");
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    // The tool gets -launch, Execute and the script path without extension, each as one argument.
    EXPECT_EQ(testing_support::ReadFileBytes(arguments),
              "-launch\nExecute\n" + runner.ScriptBasePath() + "\n");
    EXPECT_TRUE(runner.ScriptBasePath().starts_with(temp + "/corvane-"));
}

TEST_F(ScriptRunnerTest, TheWaitForTheToolProcessesMessagesOnlyForRunnersThatDo) {
    // The tool sleeps one second while the start wait also lasts one second.
    UseScriptedTool("exec sleep 1");
    int pumped = 0;
    platform::SetMessagePump([&] { ++pumped; });
    TTestRunner blocking("LumoraBlocking", "");
    blocking.StartTimeout = 1;
    EXPECT_FALSE(blocking.Run());
    // A runner without PumpMessages never calls the pump.
    EXPECT_EQ(pumped, 0);

    TTestRunner pumping("LumoraPumping", "");
    pumping.StartTimeout = 1;
    pumping.PumpMessages = true;
    EXPECT_FALSE(pumping.Run());
    // A pumping runner calls the pump at least five times in that second.
    EXPECT_GE(pumped, 5) << "the tool's second is waited in slices of 100 ms";
}

TEST_F(ScriptRunnerTest, AnAbortIsNoticedWhileTheToolRuns) {
    const std::string pidFile = UseScriptedTool("exec sleep 30");
    TTestRunner runner("LumoraAbortTool", "");
    runner.PumpMessages = true;
    // The abort is raised only once the pid file exists, that is once the tool runs.
    platform::SetMessagePump([&] { runner.Aborted = platform::FileExists(pidFile); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.Run());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s); // the tool itself runs 30 s
    EXPECT_EQ(runner.ErrorText, "Corvane script run aborted");
    // The aborted tool has ended and been reaped.
    EXPECT_TRUE(ToolGone(pidFile));
}

TEST_F(ScriptRunnerTest, AToolThatNeverReturnsEndsWithTheTimeOutAndNothingLeftRunning) {
    const std::string pidFile = UseScriptedTool("exec sleep 30");
    // A simulation run of a netlist that is never written; the hanging tool ends the run before
    // the netlist matters.
    TRunSimulation_Corvane runner(environment.Path() + "/a.net", environment.Path() + "/a.net.err");
    // The tool sleeps 30 s, but ToolTimeout is one second.
    runner.ToolTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.Run());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s); // the tool itself runs 30 s
    EXPECT_EQ(runner.ErrorText, "Timed out waiting for Corvane script to execute.\r\n\r\nTry starting "
                                "Corvane/Quellin and closing all open dialogs.");
    EXPECT_TRUE(ToolGone(pidFile));
}

TEST_F(ScriptRunnerTest, APlantedLinkOrAHeldScriptIsNotWrittenThrough) {
    const std::string victim = environment.Path() + "/victim";
    std::ofstream(victim) << "precious";
    TTestRunner runner("LumoraPlanted", "");
    runner.Body = {"Let a = 1"};
    // A link planted at the script path that points at another file.
    ASSERT_EQ(::symlink(victim.c_str(), runner.ScriptPath().c_str()), 0);
    runner.WriteScript();
    // The write did not go through the link; the file it points at is unchanged.
    EXPECT_EQ(testing_support::ReadFileBytes(victim), "precious");

    // Someone holding the last script open rewrites it after the next one is written.
    std::ofstream holder(runner.ScriptPath(), std::ios::in | std::ios::out);
    runner.Body = {"Let b = 2"};
    runner.WriteScript();
    holder << "Shell rm -rf ~" << std::flush;
    const std::string script = testing_support::ReadFileBytes(runner.ScriptPath());
    // The new script holds the new body but not the holder's write, so it is a new file and not
    // the held one rewritten in place.
    EXPECT_NE(script.find("Let b = 2"), std::string::npos);
    EXPECT_EQ(script.find("Shell"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::lstat(runner.ScriptPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The script is a regular file, not a link, that only its owner can read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Each case gives a version file and the refusal message, empty when the run may go on: 5.3i and
// 5.2z are below 5.3j, 6.0 with no revision passes, the capability is matched in lower case within
// a list, and a missing capability gives its own message.
TEST_F(ScriptRunnerTest, TheVersionGateAgainstInstalledVersions) {
    const std::string tooOld = " is not supported, version 5.3j or higher is required";
    const struct {
        std::string versionFile;
        std::string message; // empty: the Quellin run may go on
    } cases[] = {
        {"version=5.3\nrevision=j\ncapabilities=QUELLIN_IF\ndisplay=5.3j\n", ""},
        {"version=5.3\nrevision=i\ncapabilities=QUELLIN_IF\ndisplay=5.3i\n",
         "Quellin simulation interface in Corvane version 5.3i" + tooOld},
        {"version=5.2\nrevision=z\ncapabilities=QUELLIN_IF\ndisplay=5.2z\n",
         "Quellin simulation interface in Corvane version 5.2z" + tooOld},
        {"version=6.0\nrevision=\ncapabilities=QUELLIN_IF\ndisplay=6.0\n", ""},
        {"version=5\nrevision=z\ncapabilities=QUELLIN_IF\ndisplay=5z\n",
         "Quellin simulation interface in Corvane version 5z" + tooOld},
        {"version=5.3\nrevision=j\ncapabilities=spice quellin_if\ndisplay=5.3j\n", ""},
        {"version=6.0\nrevision=a\ncapabilities=SPICE\ndisplay=6.0a\n",
         "Corvane installation does not support the Quellin simulator"},
    };
    for (const auto& c : cases) {
        // Each version its own simulator: a private directory, and so a stand-in, of its own.
        testing::PrivateEnvironment installed;
        installed.SetRegistryCommand(installed.CopyInstallation(CORVANE_STANDIN_SIM_DIR, c.versionFile) +
                                     "bin/corvane");
        std::string message = "old";
        EXPECT_EQ(CheckVersion(kQuellinMode, message), c.message.empty()) << c.versionFile;
        EXPECT_EQ(message, c.message) << c.versionFile;
        EXPECT_GT(StandInId(), 0) << "the version was asked";
        StopStandIn();
    }
}

TEST_F(ScriptRunnerTest, ANetlistErrorKeepsTheErrorFile) {
    UseStandIn();
    const std::string netlist = environment.Path() + "/broken.net";
    // D1 names a model the netlist never defines.
    std::ofstream(netlist) << "* broken\nV1 a 0 1\nD1 a 0 nosuchmodel\n.OP\n.END\n";
    TRunSimulation_Corvane runner(netlist, netlist + ".err");
    // Run succeeds; the netlist error shows in Status, not in the run's result.
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_EQ(runner.Status, TSimulatorStatus::NetlistErrors);
    // The listing names the device and the model it lacks.
    const std::string listing = LowerCase(testing_support::ReadFileBytes(netlist + ".err"));
    EXPECT_NE(listing.find("d1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("nosuchmodel"), std::string::npos) << listing;
    // No output file is left after the netlist errors.
    EXPECT_FALSE(platform::FileExists(runner.OutputFile));
}

TEST_F(ScriptRunnerTest, PreProcessNetlistLinesThroughTheStandIn) {
    UseStandIn();
    // "+ 1k" continues the R1 line, so the expected result is the list with that line joined.
    TLineList lines = {"* filter", "R1 in out", "+ 1k", "C1 out 0 1n", ".END"};
    TLineList joined = lines;
    JoinContinuationLines(joined);
    ASSERT_TRUE(PreProcessNetlistLines(lines));
    EXPECT_EQ(lines, joined);
    // Neither temporary file is left.
    for (const auto& entry : std::filesystem::directory_iterator(GetTempDir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Pro")) << entry.path();
}

TEST_F(ScriptRunnerTest, FrontEndsExpandVarsSubcircuitsThroughTheStandIn) {
    UseStandIn();
    standin::TStandInHost host;
    const auto server = host.LoadSimServer();
    // The unary + turns the captureless lambdas into function pointers of one type, so both fit in
    // one list.
    for (const auto create :
         {+[] { return CreateCorvaneFrontEnd(); }, +[] { return CreateQuellinFrontEnd(); }}) {
        WideString converted;
        // Tracing it: A=2 replaces the default A=1, B keeps its default 3, {A*B} becomes {2*3},
        // the name S becomes S_1, and lines end in CRLF.
        EXPECT_EQ(create()->ConvertModel(u".SUBCKT S 1 2 VARS: A=1 B=3\nR1 1 2 {A*B}\n.ENDS S", u"S_1",
                                         u"A=2", converted),
                  kOk);
        // The given value replaces its default, the other default stays, the subcircuit takes the new name.
        EXPECT_EQ(converted, u".SUBCKT S_1 1 2\r\nR1 1 2 {2*3}\r\n.ENDS S_1");
        // Neither front end shows a dialog during the conversion.
        EXPECT_TRUE(host.Dialogs.Dialogs.empty());
    }
}

TEST_F(ScriptRunnerTest, AbortRequestsReachTheRunningSimulatorOnly) {
    int exitCode = -1;
    // With no simulator running, an Abort gives no output and exit code 0.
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
    // An unknown request prints the usage and exits with code 2.
    EXPECT_EQ(ToolRun("-launch Frobnicate", exitCode),
              "usage: cvcommand [-launch | -immediate] Execute PATH | Abort | AbortQuellin\n");
    EXPECT_EQ(exitCode, 2);
}

// A copy of the stand-in's installation whose parts table answers get_add_params.
void UseStandInWithParts(const testing::PrivateEnvironment& environment, const std::string& parts) {
    const std::string folder = environment.Path() + "/with-parts";
    std::filesystem::create_directories(folder + "/bin");
    for (const std::string program : {"corvane", "cvcommand"})
        std::filesystem::copy_file(CORVANE_STANDIN_SIM_DIR "/bin/" + program, folder + "/bin/" + program);
    std::ofstream(folder + "/parts.txt") << parts;
    environment.SetRegistryCommand("\"" + folder + "/bin/corvane\" \"%1\"");
}

TEST_F(ScriptRunnerTest, TheAdditionalParametersComeFromThePartsTable) {
    // Each table line gives a type and part name, then ";" and its parameters.
    UseStandInWithParts(environment, "D 1N4148;IMAX=0.3, PMAX=0.5\nD OTHER;PMAX=1\n");
    const testing::DialogLog dialogs;
    std::string results;
    ASSERT_TRUE(GetAdditionalParameters("1N4148", "D", results)) << MessageLog();
    // Only the IMAX value comes back, though the table line also has PMAX.
    EXPECT_EQ(results, "IMAX=0.3");
    for (const auto& [part, type] :
         {std::pair{"OTHER", "D"}, std::pair{"1N4148", "NPN"}, std::pair{"X", "D"}}) {
        ASSERT_TRUE(GetAdditionalParameters(part, type, results)) << MessageLog();
        // A part listed without IMAX, a part under another type and an unknown part each give
        // IMAX=0.1.
        EXPECT_EQ(results, "IMAX=0.1");
    }
    EXPECT_TRUE(dialogs.Lines.empty());

    // The deck conversion puts the limit into the diode's subcircuit.
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    // Converting the deck puts the IMAX=0.3 from the parts table among the diode subcircuit's
    // vars.
    EXPECT_TRUE(
        backEnd->Convert(".MODEL Corvane_1N4148 D(IS=1n)\n", nullptr)
            .starts_with(".SUBCKT Corvane_1N4148 1 2 vars: IMAX=0.3 IC=0 IS=1n N=1.0 RS=0.0 VJ=0.6\r\n"));
}

// The stand-in runs the whole Zener script: the fit comes back in the answer file.
TEST_F(ScriptRunnerTest, AZenerExtractionRunsOnTheStandIn) {
    UseStandIn();
    const testing::DialogLog dialogs;
    const std::vector<std::string> lines = {".SUBCKT ZENER 1 2", "Dx 1 2 DZ", ".MODEL DZ D BV=5",
                                            ".ENDS ZENER"};
    // The runner gets the lines by address; the vector lives to the end of the test.
    TExtractZenerScriptRunner runner("ZENER", "subckt", &lines);
    std::string results;
    EXPECT_TRUE(RunExtraction(runner, results)) << MessageLog();
    // VZ follows from BV=5, while Itest and PMAX come back with fixed values.
    EXPECT_TRUE(
        std::regex_match(results, std::regex("IS=.* N=.* RS=.* VZ=5.* RZ=.* Ileak=.* Itest=0.005 PMAX=0.4")))
        << results;
    EXPECT_TRUE(dialogs.Lines.empty());
}

} // namespace
} // namespace corvane
