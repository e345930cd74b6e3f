#include "host/Messages.h"
#include "platform/Files.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "simulator/VersionGate.h"
#include "standins/host/StandInHost.h"
#include "support/Text.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace corvane {
namespace {

using testing_support::ReadFileBytes;

// The runners with their answer readers open to the tests.
struct TTestVersionQuery : TGetVersionInfoScriptRunner {
    using TGetVersionInfoScriptRunner::ReadResults;
};
// Inherits the runner's constructors so it is built from a netlist path and an error-file path
// like the real Corvane run.
struct TTestCorvaneRun : TRunSimulation_Corvane {
    using TRunSimulation_Corvane::ReadResults;
    using TRunSimulation_Corvane::TRunSimulation_Corvane;
};

class SimulationScriptsTest : public ::testing::Test {
protected:
    // Declared first because members are built in declaration order: TMPDIR and XDG_CONFIG_HOME
    // already point into the scratch directory when the host and its server are created.
    testing::PrivateEnvironment environment;
    standin::TStandInHost host;
    ComPtr<standin::TSimServer> server = host.LoadSimServer();

    // An installation whose programs exist but do nothing.
    void UseSilentInstallation() const {
        // The corvane program is an empty file and cvcommand a link to /bin/true, so a run
        // succeeds without the simulator writing any answer.
        server->Options->InstallPath = environment.MakeInstallation("silent", "", "/bin/true");
    }
};

TEST_F(SimulationScriptsTest, ScriptTextsMatchTheGoldenFiles) {
    const struct {
        std::string golden;
        bool closeGraphs;
        std::function<std::unique_ptr<TCorvaneScriptRunner>()> make;
    } cases[] = {
        {"version.cvscr", true, [] { return std::make_unique<TGetVersionInfoScriptRunner>(); }},
        {"run-corvane.cvscr", false,
         [] {
             return std::make_unique<TRunSimulation_Corvane>("/project/rc filter.net",
                                                             "/project/rc filter.net.err");
         }},
        {"run-corvane-close-graphs.cvscr", true,
         [] {
             return std::make_unique<TRunSimulation_Corvane>("/project/rc filter.net",
                                                             "/project/rc filter.net.err");
         }},
        {"run-quellin.cvscr", false,
         [] { return std::make_unique<TRunSimulation_Quellin>("/project/buck.net", "/project/buck.deck"); }},
        {"run-quellin-close-graphs.cvscr", true,
         [] { return std::make_unique<TRunSimulation_Quellin>("/project/buck.net", "/project/buck.deck"); }},
        {"preprocess.cvscr", true,
         [] {
             return std::make_unique<TPreProcessNetlistScriptRunner>("/project/Pro1.tmp",
                                                                     "/project/Pro2.tmp");
         }},
    };
    for (const auto& c : cases) {
        // Set before the runner is made and writes its script, since the close-graphs option
        // changes the script text, as the paired golden files show.
        server->Options->CloseGraphs = c.closeGraphs;
        const std::unique_ptr<TCorvaneScriptRunner> runner = c.make();
        ASSERT_TRUE(runner->WriteScript());
        const std::string script = ReadFileBytes(runner->ScriptPath());
        // Every line ends with CR LF.
        EXPECT_EQ(ReplaceAll(script, "\r\n", "").find('\n'), std::string::npos) << c.golden;
        std::string temp = GetTempDir();
        // Drops the temp directory's last character so the replaced text stops there and the
        // golden files keep the character that follows it after "<TEMP>".
        temp.pop_back();
        EXPECT_EQ(ReplaceAll(ReplaceAll(script, "\r\n", "\n"), temp, "<TEMP>"),
                  ReadFileBytes(CORVANE_TEST_DATA "/simulator/" + c.golden))
            << c.golden;
    }
}

// The server is loaded with false, so there are no Corvane settings to consult; the Corvane script
// must then hold no CloseGraphSheet command.
TEST(SimulationScripts, WithoutCorvaneSettingsNoGraphsAreClosed) {
    testing::PrivateEnvironment environment;
    standin::TStandInHost host;
    host.LoadSimServer(false);
    TRunSimulation_Corvane runner("/project/a.net", "/project/a.net.err");
    ASSERT_TRUE(runner.WriteScript());
    EXPECT_EQ(ReadFileBytes(runner.ScriptPath()).find("CloseGraphSheet"), std::string::npos);
}

// Only the first line counts and is matched without regard to case, with or without a line end. A
// leading space or extra words give Unknown. An empty file still counts as read but gives Unknown,
// and a missing file makes ReadResults return false.
TEST_F(SimulationScriptsTest, StatusWordsMapToCodes) {
    const struct {
        std::optional<std::string> answer; // none: no answer file
        bool read;
        TSimulatorStatus status;
    } cases[] = {
        {"Paused\n", true, TSimulatorStatus::Paused},
        {"InProgress\n", true, TSimulatorStatus::InProgress},
        {"ConvergenceFail\n", true, TSimulatorStatus::ConvergenceFail},
        {"SimErrors\n", true, TSimulatorStatus::SimErrors},
        {"NetlistErrors\n", true, TSimulatorStatus::NetlistErrors},
        {"Warnings\n", true, TSimulatorStatus::Warnings},
        {"Complete\n", true, TSimulatorStatus::Complete},
        {"None\n", true, TSimulatorStatus::None},
        {"complete\n", true, TSimulatorStatus::Complete},
        {"COMPLETE\r\nextra line\r\n", true, TSimulatorStatus::Complete},
        {"Complete", true, TSimulatorStatus::Complete},
        {"Complete with warnings\n", true, TSimulatorStatus::Unknown},
        {" Complete\n", true, TSimulatorStatus::Unknown},
        {"Finished\n", true, TSimulatorStatus::Unknown},
        {"", true, TSimulatorStatus::Unknown},
        {std::nullopt, false, TSimulatorStatus::Unknown},
    };
    for (const auto& c : cases) {
        TTestCorvaneRun runner("/project/a.net", environment.Path() + "/a.net.err");
        // Preset to a status no case expects for a missing or unknown answer, so an Unknown result
        // proves ReadResults overwrote it.
        runner.Status = TSimulatorStatus::Warnings;
        if (c.answer) std::ofstream(runner.OutputFile, std::ios::binary) << *c.answer;
        EXPECT_EQ(runner.ReadResults(), c.read) << c.answer.value_or("<none>");
        EXPECT_EQ(runner.Status, c.status) << c.answer.value_or("<none>");
        // The answer file is gone after every read, whatever it held.
        EXPECT_FALSE(platform::FileExists(runner.OutputFile));
    }
}

// A file is erased only when it holds nothing but LF or CR LF line ends (or nothing at all); a
// space, a tab or any text keeps it.
TEST_F(SimulationScriptsTest, AnErrorFileOfEmptyLinesIsErased) {
    const struct {
        std::string text;
        bool kept;
    } cases[] = {
        {"\n\n\n", false}, {"\r\n\r\n\r\n", false}, {"", false}, {" \n", true}, {"\n\nerror\n", true},
        {"x", true},       {"\n\t\n", true},
    };
    const std::string errorFile = environment.Path() + "/a.net.err";
    for (const auto& c : cases) {
        std::ofstream(errorFile, std::ios::binary) << c.text;
        DeleteEmptyErrorFile(errorFile);
        EXPECT_EQ(platform::FileExists(errorFile), c.kept) << c.text;
    }
    // A missing error file is passed too, only to show the call returns quietly.
    DeleteEmptyErrorFile(environment.Path() + "/missing.err"); // nothing to do, no failure

    // The Corvane run does so after reading the status.
    TTestCorvaneRun runner("/project/a.net", errorFile);
    std::ofstream(runner.OutputFile) << "Complete\n";
    std::ofstream(errorFile) << "\n\n";
    EXPECT_TRUE(runner.ReadResults());
    EXPECT_FALSE(platform::FileExists(errorFile));
}

// Exactly seven lines are accepted, with LF or CR LF ends; six, eight or none give false, and the
// answer file is removed in every case.
TEST_F(SimulationScriptsTest, AVersionAnswerNeedsExactlySevenLines) {
    const std::string seven = "Corvane\n5.3\nj\nstand-in\nQUELLIN_IF\n5.3j\nngspice-39\n";
    const struct {
        std::optional<std::string> answer;
        bool read;
    } cases[] = {
        {seven, true},
        {ReplaceAll(seven, "\n", "\r\n"), true},
        {seven + "eighth\n", false},
        {"Corvane\n5.3\nj\nstand-in\nQUELLIN_IF\n5.3j\n", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        TTestVersionQuery runner;
        if (c.answer) std::ofstream(runner.OutputFile, std::ios::binary) << *c.answer;
        EXPECT_EQ(runner.ReadResults(), c.read) << c.answer.value_or("<none>");
        EXPECT_FALSE(platform::FileExists(runner.OutputFile));
        // Fields 0, 4 and 6 are the name, the capability list and the last line, in the same order
        // as the structure given to VersionSupportsQuellin below.
        if (c.read) {
            EXPECT_EQ(runner.VersionInfo[0], "Corvane");
            EXPECT_EQ(runner.VersionInfo[4], "QUELLIN_IF");
            EXPECT_EQ(runner.VersionInfo[6], "ngspice-39");
        }
    }
}

// The table of required versions runs against installed stand-ins too; these are the finer points.
TEST(VersionGate, QuellinNeedsTheCapabilityAndVersion53j) {
    // The refusal text embeds the display string unchanged, so the cases can check that it is
    // passed through exactly.
    const auto tooOld = [](const std::string& display) {
        return "Quellin simulation interface in Corvane version " + display +
               " is not supported, version 5.3j or higher is required";
    };
    // The revision letter is compared without regard to case ("J" passes). A later version needs
    // no revision (5.4), and 5.3 without one fails. A version that is not a number fails with its
    // display text, and a missing QUELLIN_IF capability gives its own message even for 6.0.
    const struct {
        std::string version;
        std::string revision;
        std::string capabilities;
        std::string display;
        std::string message; // empty: passes
    } cases[] = {
        {"5.3", "J", "QUELLIN_IF", "5.3J", ""},
        {"5.3", "k", "SPICE QUELLIN_IF", "5.3k", ""},
        {"5.4", "", "QUELLIN_IF", "5.4", ""},
        {"5.3", "", "QUELLIN_IF", "5.3", tooOld("5.3")},
        {"4.9", "z", "QUELLIN_IF", "4.9z", tooOld("4.9z")},
        {"five.three", "j", "QUELLIN_IF", "?", tooOld("?")},
        {"", "", "QUELLIN_IF", "", tooOld("")},
        {"6.0", "", "", "6.0", "Corvane installation does not support the Quellin simulator"},
    };
    for (const auto& c : cases) {
        // Preset so the checks show the message is overwritten, and cleared to empty when the
        // version passes.
        std::string message = "old";
        // Positional fields: name, version, revision, an unused one, capabilities, display text
        // and an unused last one.
        const bool passes = VersionSupportsQuellin(
            {"Corvane", c.version, c.revision, "", c.capabilities, c.display, ""}, message);
        EXPECT_EQ(passes, c.message.empty()) << c.version << c.revision;
        EXPECT_EQ(message, c.message) << c.version << c.revision;
    }
}

// Corvane mode passes at once: the message is cleared and no version script is ever written.
TEST_F(SimulationScriptsTest, CorvaneModePassesWithoutAskingTheSimulator) {
    UseSilentInstallation();
    std::string message = "old";
    EXPECT_TRUE(CheckVersion(kCorvaneMode, message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(platform::FileExists(TGetVersionInfoScriptRunner().ScriptPath()));
}

// The fixture sets no install path, so the version query cannot run; its failure does not block
// the Quellin run and leaves the message empty.
TEST_F(SimulationScriptsTest, AVersionQueryThatFailsLetsTheQuellinRunGoOn) {
    std::string message = "old";
    EXPECT_TRUE(CheckVersion(kQuellinMode, message)); // no installation at all
    EXPECT_EQ(message, "");
}

// Without an installation, preprocessing returns false and leaves the lines untouched. It shows
// exactly one error dialog and cleans up its temporary files.
TEST_F(SimulationScriptsTest, PreProcessingWithoutAnInstallationTellsTheUser) {
    TLineList lines = {"* deck", "X1 a b sub VARS: R=1k", ".END"};
    const TLineList before = lines;
    EXPECT_FALSE(PreProcessNetlistLines(lines));
    EXPECT_EQ(lines, before);
    ASSERT_EQ(host.Dialogs.Dialogs.size(), 1u);
    EXPECT_EQ(host.Dialogs.Dialogs[0].Kind, DialogKind::Error);
    EXPECT_EQ(host.Dialogs.Dialogs[0].Text, "Can't find valid Corvane installation");
    // Neither temporary file is left.
    EXPECT_TRUE(std::filesystem::is_empty(platform::PrivateTempDirectory()));
}

// A quote, CR or LF in a path could end the quoted name or start a new script line, as the third
// path would add "Run /noerr x.net". The runner refuses such a path with an error text and writes
// no script file.
TEST_F(SimulationScriptsTest, ANetlistPathThatWouldChangeTheScriptIsRefusedBeforeAnythingIsWritten) {
    UseSilentInstallation();
    for (const std::string path :
         {"/project/a\"b.net", "/project/a\rb.net", "/project/a\nRun /noerr x.net"}) {
        TRunSimulation_Corvane corvane(path, "/project/a.net.err");
        EXPECT_FALSE(corvane.Run());
        EXPECT_EQ(corvane.ErrorText, "Invalid character in file name: " + path);
        EXPECT_FALSE(platform::FileExists(corvane.ScriptPath()));

        // For the Quellin run the bad path is the second argument, showing that both paths are
        // checked.
        TRunSimulation_Quellin quellin("/project/a.net", path);
        EXPECT_FALSE(quellin.Run());
        EXPECT_EQ(quellin.ErrorText, "Invalid character in file name: " + path);
        EXPECT_FALSE(platform::FileExists(quellin.ScriptPath()));
    }
}

} // namespace
} // namespace corvane
