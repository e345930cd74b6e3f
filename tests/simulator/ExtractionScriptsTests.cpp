// The extraction scripts' texts (golden files under tests/data/extraction), the reading of their output and
// the refusal of model text that would change the script.
#include "simulator/ExtractionScripts.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"
#include "tests/simulator/DialogLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Opens the runners' protected steps to the tests.
template <typename TRunner> class TOpen : public TRunner {
public:
    using TRunner::ReadResults;
    using TRunner::TRunner;
    using TRunner::WriteScriptBody;
};

// Subcircuit lines whose model sits inside the subcircuit; the "subckt" cases pass them as the
// model text that goes into the golden scripts.
const std::vector<std::string> kZenerLines = {".SUBCKT ZENER 1 2", "Dx 1 2 DZ5V1",
                                              ".MODEL DZ5V1 D IS=1e-14 BV=5.1 IBV=5m", ".ENDS ZENER"};
const std::vector<std::string> kMosfetLines = {".SUBCKT MOSFET 1 2 3", "Mx 1 2 3 3 IRF540",
                                               ".MODEL IRF540 NMOS VTO=3 KP=20", ".ENDS MOSFET"};
// Passed when the type names a primitive model such as D or PMOS, so the script carries no model
// lines.
const std::vector<std::string> kNoLines;

// Each case pairs a golden file name with a builder; the builder is called inside the loop, so
// each runner is built and used within one case.
struct TScriptCase {
    const char* File;
    std::function<std::string()> Write; // the script body, lines ended by LF
};

// OutputFile is fixed to "OUTPUT" so the body holds no per-run temporary path, and the lines are
// joined with LF, so the golden files are compared with LF endings.
template <typename TRunner> std::string BodyOf(TOpen<TRunner>& runner) {
    runner.OutputFile = "OUTPUT";
    TScriptFile script;
    runner.WriteScriptBody(script);
    std::string text;
    for (const std::string& line : script.Lines()) text += line + "\n";
    return text;
}

// The runner gets the lines by address; the caller's vector outlives the runner, which exists only
// inside this call.
std::string Zener(const std::string& device, const std::string& type, const std::vector<std::string>& lines) {
    TOpen<TExtractZenerScriptRunner> runner(device, type, &lines);
    return BodyOf(runner);
}

std::string Mosfet(const std::string& device, const std::string& type, const std::vector<std::string>& lines,
                   bool pChannel) {
    // Polarity and pin mapping are set before BodyOf writes the body; the mapping is fixed to
    // "1,2,3" for every MOSFET case.
    TOpen<TExtractMOSFETScriptRunner> runner(device, type, &lines);
    runner.IsPChannel = pChannel;
    runner.PinMapping = "1,2,3";
    return BodyOf(runner);
}

TEST(ExtractionScripts, ScriptTextsMatchTheirGoldenFiles) {
    const TScriptCase cases[] = {
        {"zener_subckt.cvscr", [] { return Zener("ZENER", "subckt", kZenerLines); }},
        {"zener_model.cvscr", [] { return Zener("DZ5V1", "D", kNoLines); }},
        {"mosfet_nchannel_subckt.cvscr", [] { return Mosfet("MOSFET", "subckt", kMosfetLines, false); }},
        {"mosfet_pchannel_model.cvscr", [] { return Mosfet("IRF9540", "PMOS", kNoLines, true); }},
        {"additional_parameters.cvscr",
         [] {
             TOpen<TGetAdditionalParametersScriptRunner> runner("1N4148", "D");
             return BodyOf(runner);
         }},
    };
    // SCOPED_TRACE names the golden file on a failure, and the comparison is byte for byte, so a
    // changed blank or line ending also fails.
    for (const TScriptCase& script : cases) {
        SCOPED_TRACE(script.File);
        EXPECT_EQ(script.Write(),
                  testing_support::ReadFileBytes(fs::path(CORVANE_TEST_DATA) / "extraction" / script.File));
    }
}

// Read writes the given content to a scratch file, points the runner at it, calls ReadResults,
// returns Results and hands back its success through ok.
class ReadResultsTest : public ::testing::Test {
protected:
    std::string Read(const std::string& content, bool& ok) {
        runner.OutputFile = scratch.File("extract.out");
        // Binary mode keeps "\r\n" in the content as written, so the first test can check that the
        // CR is dropped.
        std::ofstream(runner.OutputFile, std::ios::binary) << content;
        ok = runner.ReadResults();
        return runner.Results;
    }
    testing::ScratchDirectory scratch;
    // The device name D1 appears in the missing-file message checked below.
    TOpen<TGetAdditionalParametersScriptRunner> runner{"D1", "D"};
};

TEST_F(ReadResultsTest, NameValueLinesAreJoinedByBlanksAndTheFileIsErased) {
    bool ok = false;
    // Three lines give "IS=1e-14", "N=1.2" and "RS=0.5", with the CR dropped from the first,
    // joined by single blanks with none at the end.
    EXPECT_EQ(Read("IS=1e-14\r\nN=1.2\nRS=0.5\n", ok), "IS=1e-14 N=1.2 RS=0.5");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs::exists(runner.OutputFile));
}

TEST_F(ReadResultsTest, AnErrorLineFailsWithItsTextAndKeepsTheLinesBefore) {
    bool ok = true;
    // Reading stops at the error line: IS=1 before it is kept, N=2 after it is not, and ErrorText
    // holds the whole error line.
    EXPECT_EQ(Read("IS=1\nError: Cannot find reverse diode parameters, curve fit failed\nN=2\n", ok), "IS=1");
    EXPECT_FALSE(ok);
    EXPECT_EQ(runner.ErrorText, "Error: Cannot find reverse diode parameters, curve fit failed");
    EXPECT_FALSE(fs::exists(runner.OutputFile));
    // The file is written again with only an upper-case ERROR line, so Results comes back empty
    // and the run fails.
    EXPECT_EQ(Read("Compile ERROR\n", ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(runner.ErrorText, "Compile ERROR");
}

TEST_F(ReadResultsTest, AMissingFileFailsWithAText) {
    // The file is never created, so ReadResults fails with a text that names the device.
    runner.OutputFile = scratch.File("never-written.out");
    EXPECT_FALSE(runner.ReadResults());
    EXPECT_EQ(runner.ErrorText, "The model parameter extraction wrote no results for D1");
}

// A quote or line break in any text written between '...' would end the string early: nothing is run.
TEST(ExtractionScripts, ModelTextThatWouldChangeTheScriptIsRefusedWithADialog) {
    // A quote inside a model line, and a CRLF inside one entry of the list.
    const std::vector<std::string> quoted = {".SUBCKT Z 1 2", "D1 1 2 DM", ".MODEL DM D(IS=1') ; x", ".ENDS"};
    const std::vector<std::string> lineBreak = {".SUBCKT Z 1 2\r\nShell rm", ".ENDS"};
    std::string results = "unchanged";
    // Each refusal below adds one "caption: text" line while this log lives.
    testing::DialogLog dialogs;
    EXPECT_FALSE(ExtractZenerParameters("Z", "subckt", quoted, results));
    // A double quote in the device name, then a single quote in the pin mapping; the dialog names
    // the device in both cases.
    EXPECT_FALSE(ExtractMosfetParameters("M\"1", "subckt", "1,2,3", results, kNoLines, false));
    EXPECT_FALSE(ExtractMosfetParameters("M2", "subckt", "1,2'3", results, kNoLines, false));
    EXPECT_FALSE(ExtractZenerParameters("Z2", "subckt", lineBreak, results));
    // A quote in the device name, then a line feed in the type.
    EXPECT_FALSE(GetAdditionalParameters("D'1", "D", results));
    EXPECT_FALSE(GetAdditionalParameters("D2", "D\n", results));
    // No refused call touches results.
    EXPECT_EQ(results, "unchanged");
    // The dialog names the device, not the offending text: M2 stands for the quote in its pin
    // mapping and D2 for the line feed in its type.
    EXPECT_EQ(dialogs.Lines, (std::vector<std::string>{
                                 "Error: Invalid character in model text: Z",
                                 "Error: Invalid character in model text: M\"1",
                                 "Error: Invalid character in model text: M2",
                                 "Error: Invalid character in model text: Z2",
                                 "Error: Invalid character in model text: D'1",
                                 "Error: Invalid character in model text: D2",
                             }));
}

// A deck with many models and no installation: the installation is looked up once and the failure shown once,
// with the number of models; a quote in a comment of the model lines refuses nothing, one in its text does.
TEST(ExtractionScripts, ASessionReportsEachFailureOnceWithItsNumberOfModels) {
    // XDG_CONFIG_HOME points into the scratch directory, so the settings read here name no
    // installation.
    const testing::ScratchDirectory scratch; // settings of its own, which name no installation
    const testing::ScopedVariable config("XDG_CONFIG_HOME", scratch.Path());
    const testing::DialogLog dialogs;
    const std::vector<std::string> commented = {".SUBCKT Z 1 2", "* the maker's model", "D1 1 2 DM ; it's",
                                                ".MODEL DM D(IS=1e-14 BV=5)", ".ENDS"};
    TExtractionSession session;
    std::string results = "unchanged";
    // The quotes here sit in a comment line and after ";", so this model is not refused and fails
    // only for the missing installation.
    EXPECT_FALSE(session.ExtractZenerParameters("Z", "subckt", commented, results));
    EXPECT_FALSE(session.ExtractMosfetParameters("M1", "subckt", "1,2,3", results, kMosfetLines, false));
    // The quote in 'DM' is in the model text, so Z2 is refused.
    EXPECT_FALSE(session.ExtractZenerParameters("Z2", "subckt", {".SUBCKT Z2 1 2", "D1 1 2 'DM'"}, results));
    EXPECT_FALSE(session.GetAdditionalParameters("D1", "D", results));
    // The session only collects failures; nothing is shown until ReportFailures.
    EXPECT_TRUE(dialogs.Lines.empty());
    session.ReportFailures();
    EXPECT_EQ(results, "unchanged");
    // Z, M1 and D1 failed on the installation, which gives "(3 models)" in one line; the refusal
    // of Z2 gets a line of its own.
    EXPECT_EQ(dialogs.Lines,
              (std::vector<std::string>{"Error: Can't find valid Corvane installation (3 models)",
                                        "Error: Invalid character in model text: Z2"}));
    // A second report adds nothing, so the failures reported the first time are not shown again.
    session.ReportFailures();
    EXPECT_EQ(dialogs.Lines.size(), 2u);
    // A single model's failure keeps the text as it is.
    EXPECT_FALSE(GetAdditionalParameters("D1", "D", results));
    EXPECT_EQ(dialogs.Lines.back(), "Error: Can't find valid Corvane installation");
}

} // namespace
} // namespace corvane
