// lumora-host run as a user runs it: the bundled examples and hand-written decks through the plug-in library
// on the stand-in simulator of the test's private directory, which the test ends; bad input, Ctrl-C, stale
// and colliding outputs, and which simulator served the run.
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

struct TRun {
    int Status = -1;
    std::string Output; // standard output and error
};

// A run of a tran analysis long enough to be stopped while it simulates.
constexpr char kSlowDeck[] =
    "slow deck\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 10n 200m\n.end\n";

class LumoraHost : public ::testing::Test {
protected:
    LumoraHost() {
        SetSimulatorProcessFilter([](int id) { return id == testing::StandInProcessId(); });
    }
    ~LumoraHost() override {
        testing::StopStandIn();
        SetSimulatorProcessFilter({});
    }

    std::string Example(const std::string& name) const {
        const std::string copy = environment.Path() + "/" + name;
        fs::copy_file(fs::path(CORVANE_EXAMPLES) / name, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = environment.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs lumora-host; whenOutput, once the output holds it, is called with the process id.
    static TRun Run(std::vector<std::string> arguments, const std::string& whenSeen = "",
                    const std::function<void(int)>& whenOutput = {}, const std::string& directory = "") {
        platform::ProcessOptions options;
        options.executable = LUMORA_HOST;
        options.arguments = std::move(arguments);
        options.captureOutput = true;
        options.workingDirectory = directory;
        platform::Process process = platform::Process::Start(options);
        TRun run;
        bool called = false;
        char buffer[4096];
        const auto read = [&] {
            while (const std::size_t count = process.ReadOutput(buffer, sizeof buffer))
                run.Output.append(buffer, count);
            if (whenOutput && !called && run.Output.find(whenSeen) != std::string::npos) {
                called = true;
                whenOutput(process.Id());
            }
        };
        while (!process.WaitFor(std::chrono::milliseconds(20))) read();
        read();
        run.Status = process.ExitCode();
        return run;
    }

    testing::PrivateEnvironment environment;
};

// "*PLOT DC 0 0 A=2 A=Q1[ic]" as analysis and wave names: "DC 2", "DC Q1[ic]".
std::set<std::string> RequestedWaves(const std::string& plotLine) {
    std::istringstream tokens(plotLine);
    std::string word, analysis, unused;
    tokens >> word >> analysis >> unused >> unused;
    std::set<std::string> waves;
    for (std::string item; tokens >> item;)
        waves.insert(analysis + " " + std::regex_replace(item, std::regex("^[Aa]=|@"), ""));
    return waves;
}

// The plot requests of a run: the deck's own *PLOT cards and those lumora-host made.
std::set<std::string> RequestedWaves(const std::string& deck, const std::string& output) {
    std::set<std::string> waves;
    const std::regex plot(R"((^|\n|\): )(\*PLOT [^\r\n]*))");
    for (const std::string& text : {deck, output})
        for (std::sregex_iterator match(text.begin(), text.end(), plot), end; match != end; ++match)
            waves.merge(RequestedWaves((*match)[2].str()));
    return waves;
}

// The visible waves of a document by analysis: "TRAN out".
std::set<std::string> VisibleWaves(const std::string& document) {
    const std::pair<const char*, const char*> analyses[] = {
        {"Transient", "TRAN"}, {"AC Analysis", "AC"}, {"DC Sweep", "DC"}, {"POP Analysis", "POP"}};
    const std::regex wave(R"re(\{"name": "([^"]*)", "unit": "[^"]*", "hidden": false)re");
    std::set<std::string> waves;
    for (std::size_t at = document.find(R"({"title": ")"); at != std::string::npos;) {
        const std::size_t next = document.find(R"({"title": ")", at + 1);
        const std::string chart = document.substr(at, next - at);
        std::string analysis = "?";
        for (const auto& [title, name] : analyses)
            if (chart.find(title) < chart.find('\n')) analysis = name;
        for (std::sregex_iterator match(chart.begin(), chart.end(), wave), end; match != end; ++match)
            waves.insert(analysis + " " + (*match)[1].str());
        at = next;
    }
    return waves;
}

// Every bundled example simulates and shows each wave it asks for, in each mode its "* Engines:" line names.
TEST_F(LumoraHost, EveryExampleSimulatesWithItsRequestedWaves) {
    const auto examples = testing_support::FilesWithExtension(CORVANE_EXAMPLES, ".cir");
    ASSERT_FALSE(examples.empty());
    for (const fs::path& example : examples) {
        const std::string name = example.filename().string();
        const std::string deck = Example(name);
        const std::string original = testing_support::ReadFileBytes(deck);
        for (const std::string& engine : testing_support::ExampleEngines(example)) {
            SCOPED_TRACE(name + " " + engine);
            const TRun run = Run({"simulate", deck, "--engine", engine});
            EXPECT_EQ(run.Status, 0) << run.Output;
            EXPECT_THAT(run.Output, Not(HasSubstr("[Error]")));
            const std::string results = fs::path(deck).replace_extension("." + engine + ".sdf").string();
            EXPECT_THAT(run.Output, HasSubstr("Waveform document: " + results + "\n"));
            const std::set<std::string> requested = RequestedWaves(original, run.Output);
            EXPECT_FALSE(requested.empty()) << run.Output;
            const std::set<std::string> visible = VisibleWaves(testing_support::ReadFileBytes(results));
            for (const std::string& wave : requested) EXPECT_TRUE(visible.contains(wave)) << wave;
            EXPECT_EQ(testing_support::ReadFileBytes(deck), original);
        }
    }
}

TEST_F(LumoraHost, SimulatesAnExampleThroughThePluginAndSavesItsCharts) {
    const std::string deck = Example("rc-lowpass.cir");
    const TRun run = Run({"simulate", deck});
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::string results = environment.Path() + "/rc-lowpass.corvane.sdf";
    EXPECT_THAT(run.Output, HasSubstr("Waveform document: " + results + "\n"));
    EXPECT_THAT(run.Output, Not(HasSubstr("[Error]")));
    const std::string document = testing_support::ReadFileBytes(results);
    // The labelled waves are shown, with their units.
    for (const char* wave :
         {R"("name": "in", "unit": "V", "hidden": false)", R"("name": "out", "unit": "V", "hidden": false)",
          R"("name": "R1[i]", "unit": "A", "hidden": false)"})
        EXPECT_THAT(document, HasSubstr(wave)) << wave;
    EXPECT_THAT(run.Output, HasSubstr("Chart image: " + results + ".1.svg\n"));
    EXPECT_THAT(testing_support::ReadFileBytes(results + ".1.svg"), HasSubstr("Corvane Transient Analysis"));
    // The served simulator is named; an empty error listing is not left behind.
    EXPECT_THAT(run.Output,
                HasSubstr("Simulator: " + fs::canonical(CORVANE_STANDIN_SIM_DIR).string() + " (process "));
    EXPECT_FALSE(fs::exists(environment.Path() + "/rc-lowpass.corvane.net.err"));
}

// A hand-written deck: its title line, its .print card as plot request, and the place of a message.
TEST_F(LumoraHost, AHandWrittenDeckGetsItsTitleAndPlotRequests) {
    const std::string deck = Write("my.cir", "RC test deck\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\n"
                                             "C1 out 0 1n\n.tran 10n 20u\n.print tran v(out) i(V1)\n.end\n");
    const TRun run = Run({"simulate", deck});
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output,
                HasSubstr("Plot request (from the output cards): *PLOT TRAN 0 0 A=out A=V1[i]\n"));
    const std::string netlist = testing_support::ReadFileBytes(environment.Path() + "/my.corvane.net");
    EXPECT_THAT(netlist, ::testing::StartsWith("* RC test deck\r\n"));
    const std::string document = testing_support::ReadFileBytes(environment.Path() + "/my.corvane.sdf");
    for (const char* wave : {R"("name": "out", "unit": "V", "hidden": false)",
                             R"("name": "V1[i]", "unit": "A", "hidden": false)"})
        EXPECT_THAT(document, HasSubstr(wave)) << wave;

    // Without output cards every node voltage is shown.
    Write("my.cir", "* nodes\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.tran 1u 10u\n.end\n");
    const TRun nodes = Run({"simulate", deck});
    ASSERT_EQ(nodes.Status, 0) << nodes.Output;
    EXPECT_THAT(nodes.Output,
                HasSubstr("Plot request (every node voltage, 2 of 2 nodes): *PLOT TRAN 0 0 A=in A=out\n"));
}

// Messages about devices and about cards name the line of the user's file, after a title, a comment and a
// continued card; a card of the models folder is no line of the deck.
TEST_F(LumoraHost, MessagesOfTheConversionNameTheLineOfTheUsersFile) {
    const std::string deck =
        Write("jfet.cir", "JFET amplifier\n* comment\nJ1 d g 0 JM\nR1 d 0 1k\n"
                          "V1 g 0 PULSE 0 1\n+ 0 1n 1n 5u 10u\n.MODEL JM NJF\n"
                          ".PARAM TRIG_GATE=X5.!D_CYCLE\n.POP TRIG_GATE=x\n.tran 1u 10u\n.end\n");
    fs::create_directory(environment.Path() + "/models");
    Write("models/jm2.mdl", ".MODEL JM2 PJF\n");
    const TRun run =
        Run({"simulate", deck, "--engine", "quellin", "--models", environment.Path() + "/models"});
    EXPECT_THAT(run.Output,
                HasSubstr(deck + ":3: [Error] Corvane: J1 - JFET device not supported by Quellin\n"));
    EXPECT_THAT(run.Output, HasSubstr(deck + ":7: [Error] Corvane: JFET model not supported by Quellin\n"));
    EXPECT_THAT(run.Output,
                HasSubstr(deck + ":9: [Hint] Corvane: Using X5.!D_CYCLE as POP analysis trigger\n"));
    EXPECT_THAT(run.Output, HasSubstr("\n[Error] Corvane: JFET model not supported by Quellin\n"));
}

// The simulator's error listing names the line of the file the user wrote: after a title line, comment lines,
// a continued card and an included file, in the deck or in the included file.
TEST_F(LumoraHost, TheErrorListingNamesTheLinesOfTheUsersFiles) {
    const std::string deck = environment.Path() + "/broken.cir";
    const std::string library = environment.Path() + "/parts.lib";
    const struct {
        std::string DeckCard;
        std::string LibraryCard;
        std::string Place;
    } cases[] = {
        {"R2 out 0 foo", "R9 x 0 1k", "line 8 of " + deck},
        {"R2 out 0 1k", "R9 x 0 bar", "line 3 of " + library},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Place);
        Write("parts.lib", ".model dmod d(is=1e-14)\n* a comment\n" + c.LibraryCard + "\n");
        Write("broken.cir", "my title\n* comment one\n* comment two\nV1 in 0\n+ DC 1\n.include parts.lib\n"
                            "R1 in out 1k\n" +
                                c.DeckCard + "\n.tran 1u 10u\n.print tran v(out)\n.end\n");
        const TRun run = Run({"simulate", deck});
        EXPECT_EQ(run.Status, 1) << run.Output;
        EXPECT_THAT(run.Output, HasSubstr("Error on " + c.Place + " or its substitute:")) << run.Output;
    }
}

// A deck whose analysis, output cards and .control block are in an included file, as many real decks are:
// the waves it saves are plotted, and a listing of warnings only is no failed run.
TEST_F(LumoraHost, AnalysesOfIncludedFilesArePlottedAndWarningsAreNoFailure) {
    Write("sim.inc", ".tran 1u 10u\n.save v(out)\n.control\nrun\nplot v(in)\n.endc\n");
    const std::string deck = Write("inc.cir", "included analysis\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n"
                                              ".include sim.inc\n.end\n");
    const TRun run = Run({"simulate", deck});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Plot request (from the output cards): *PLOT TRAN 0 0 A=out\n"));
    EXPECT_THAT(run.Output, HasSubstr("Warning: .control block ignored (line 3 of "));
    EXPECT_THAT(run.Output, HasSubstr("(warnings only: no error of the simulation)\n"));
    const std::string document = testing_support::ReadFileBytes(environment.Path() + "/inc.corvane.sdf");
    EXPECT_THAT(document, HasSubstr(R"("name": "out", "unit": "V", "hidden": false)"));
}

TEST_F(LumoraHost, ConvertsTheModelsItIsGivenIntoTheDeck) {
    const std::string deck = environment.Path() + "/clipper.cir";
    std::ofstream(deck) << "* clipper: the diode model comes from the models folder\n"
                           "V1 in 0 SIN(0 5 1k)\nR1 in out 1k\nD1 out 0 DCLIP\n.TRAN 10u 2m\n"
                           "*PLOT TRAN 0 0 A=in A=out\n.END\n";
    fs::create_directory(environment.Path() + "/models");
    std::ofstream(environment.Path() + "/models/dclip.mdl") << ".MODEL DCLIP D(IS=1n RS=1)\n";
    const TRun run = Run({"simulate", deck, "--models", environment.Path() + "/models"});
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Model: " + environment.Path() + "/models/dclip.mdl\n"));
    EXPECT_THAT(testing_support::ReadFileBytes(environment.Path() + "/clipper.corvane.net"),
                HasSubstr(".MODEL DCLIP D IS=1n RS=1"));
}

TEST_F(LumoraHost, AQuellinRunShowsTheSimulatorsListing) {
    const TRun run = Run({"simulate", Example("bjt-sweep.cir"), "--engine", "quellin"});
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output,
                HasSubstr("Simulator error listing (" + environment.Path() + "/bjt-sweep.quellin.deck.err)"));
    EXPECT_THAT(run.Output, HasSubstr("the directive .DC is not supported in Quellin decks"));
    // The line is the user's: the listing names the deck's line, which comes from that card.
    EXPECT_THAT(run.Output, HasSubstr("Error on line 8 of " + environment.Path() + "/bjt-sweep.cir: "));

    // ngspice's messages name the user's line too.
    const std::string deck = Write("bad.cir", "bad value\n* comment\nV1 in 0\n+ PULSE(0 1 0 1n 1n 5u 10u)\n"
                                              "R1 in out 1k\nR5 out 0 {1k*zz}\n.tran 10n 20u\n.end\n");
    const TRun bad = Run({"simulate", deck, "--engine", "quellin"});
    EXPECT_EQ(bad.Status, 1) << bad.Output;
    EXPECT_THAT(bad.Output, HasSubstr("line no. 6 of " + deck + ":\nUndefined parameter [zz]"));
}

// The deck is never written: not when it is named like a netlist, nor when an output name links to it.
TEST_F(LumoraHost, TheDeckIsNeverOverwritten) {
    const std::string text = testing_support::ReadFileBytes(fs::path(CORVANE_EXAMPLES) / "rc-lowpass.cir");
    const std::string deck = Write("rc.net", text);
    TRun run = Run({"simulate", deck});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Netlist: " + environment.Path() + "/rc.corvane.net\n"));
    EXPECT_EQ(testing_support::ReadFileBytes(deck), text);

    const std::string linked = Write("linked.cir", text);
    fs::create_symlink(linked, environment.Path() + "/linked.corvane.net");
    run = Run({"simulate", linked});
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr(environment.Path() + "/linked.corvane.net is " + linked + " itself"));
    EXPECT_EQ(testing_support::ReadFileBytes(linked), text);
}

TEST_F(LumoraHost, ReadsTheEncodingsOfRealDecksAndRefusesWhatIsNoDeck) {
    const std::string rc = testing_support::ReadFileBytes(fs::path(CORVANE_EXAMPLES) / "rc-lowpass.cir");
    std::string utf16 = "\xFF\xFE";
    for (const char c : rc) utf16 += std::string{c, '\0'};
    for (const auto& [name, bytes] : {std::pair{"bom.cir", "\xEF\xBB\xBF" + rc}, {"utf16.cir", utf16}}) {
        SCOPED_TRACE(name);
        const TRun run = Run({"simulate", Write(name, bytes)});
        EXPECT_EQ(run.Status, 0) << run.Output;
    }
    const std::string fifo = environment.Path() + "/deck.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = Write("large.cir", "* large\n" + std::string(2000, '*') + "\n");
    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    const Case cases[] = {
        {{"simulate", environment.Path()}, environment.Path() + " is a directory, not a deck file"},
        {{"simulate", fifo}, fifo + " is a FIFO, not a deck file"},
        {{"simulate", "/dev/zero"}, "/dev/zero is a device, not a deck file"},
        {{"simulate", Write("binary.cir", std::string("R1 a b\0c", 8))},
         "binary.cir is not a text deck (NUL byte at offset 6)"},
        {{"simulate", large, "--max-deck-size", "1k"},
         large + " is larger than 1 kB (--max-deck-size raises the limit)"},
        {{"simulate", large, "--max-deck-size", "lots"},
         "--max-deck-size needs a size such as 64M, not lots"},
        {{"simulate", environment.Path() + "/missing.cir"},
         "cannot open " + environment.Path() + "/missing.cir: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const TRun run = Run(c.Arguments);
        EXPECT_EQ(run.Status, 2) << run.Output;
        EXPECT_THAT(run.Output, HasSubstr(c.Message));
    }
}

// The first Ctrl-C stops the simulation and saves nothing, with one line and exit status 130.
TEST_F(LumoraHost, CtrlCStopsTheRunAndSavesNothing) {
    const std::string deck = Write("slow.cir", kSlowDeck);
    const TRun run = Run({"simulate", deck}, "RunSimulator ", [](int id) { ::kill(id, SIGINT); });
    EXPECT_EQ(run.Status, 130) << run.Output;
    EXPECT_THAT(run.Output, EndsWith("lumora-host: stopped the simulation (StopSimulator); nothing saved\n"));
    EXPECT_THAT(run.Output, Not(HasSubstr("error listing")));
    EXPECT_FALSE(fs::exists(environment.Path() + "/slow.corvane.sdf"));
}

// While a large deck converts, Ctrl-C ends the program at once: nothing is written yet.
TEST_F(LumoraHost, CtrlCWhileConvertingWritesNothing) {
    // The plot requests are printed before the back end converts the deck, which takes a while here: each
    // card is one error message of the conversion.
    std::string text = "large deck\n";
    for (int n = 1; n <= 100000; ++n)
        text += "J" + std::to_string(n) + " n" + std::to_string(n) + " g 0 JM\n";
    const std::string deck = Write("large.cir", text + ".tran 1 2\n.end\n");
    const TRun run =
        Run({"simulate", deck, "--engine", "quellin"}, "Plot request", [](int id) { ::kill(id, SIGINT); });
    EXPECT_EQ(run.Status, 130) << run.Output;
    EXPECT_THAT(run.Output, EndsWith("lumora-host: stopped while converting the deck; nothing written\n"));
    EXPECT_FALSE(fs::exists(environment.Path() + "/large.quellin.net"));
}

// A results library that waits before each vector's data, so that a test can act while the results load.
class SlowResults {
public:
    static constexpr char kAnnounced[] = "cvrdif stand-in: the data of ";

private:
    testing::ScopedVariable delay_{"CORVANE_STANDIN_RESULTS_DELAY_MS", "300"};
};

constexpr char kFourWaves[] = "four waves\nV1 in 0 PULSE(0 1 0 1u 1u 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                              ".tran 10n 20u\n*PLOT TRAN 0 0 A=in A=out A=R1[i] A=V1[i]\n.end\n";

// What a stopped or failed run leaves beside the deck: no results, no temporary file of one.
void ExpectNoResults(const std::string& folder, const std::string& stem) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(stem + ".corvane.sdf") || name == stem + ".corvane.html" ||
                     name.ends_with(".tmp"))
            << name;
    }
}

// Ctrl-C while the results load ends the program at once, with its one line.
TEST_F(LumoraHost, CtrlCWhileLoadingSavesNothing) {
    const SlowResults slow;
    const std::string deck = Write("four.cir", kFourWaves);
    const TRun run = Run({"simulate", deck}, SlowResults::kAnnounced, [](int id) { ::kill(id, SIGINT); });
    EXPECT_EQ(run.Status, 130) << run.Output;
    EXPECT_THAT(run.Output, EndsWith("lumora-host: stopped while loading the results; nothing saved\n"));
    ExpectNoResults(environment.Path(), "four");
}

// A simulator killed while its results load: no document, and the messages say so.
TEST_F(LumoraHost, ASimulatorKilledWhileResultsLoadLeavesNoDocument) {
    const SlowResults slow;
    const std::string deck = Write("four.cir", kFourWaves);
    // The x vector and the first wave have come when the second is asked for.
    const TRun run =
        Run({"simulate", deck}, " out in 300 ms", [](int) { ::kill(testing::StandInProcessId(), SIGKILL); });
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("SRDE_ConnectionClosed:"));
    EXPECT_THAT(
        run.Output,
        HasSubstr("lumora-host: the results were not loaded completely; no waveform document saved\n"));
    EXPECT_THAT(run.Output, Not(HasSubstr("Waveform document:")));
    ExpectNoResults(environment.Path(), "four");
}

// Ctrl-C while the results are saved: no file is left in part, and none of the earlier run stays.
TEST_F(LumoraHost, CtrlCWhileSavingLeavesNoPartOfAFile) {
    const std::string deck = Write("large.cir", kFourWaves);
    ASSERT_EQ(Run({"simulate", deck}).Status, 0);
    // A million points: saving them takes long after the line that comes before it.
    Write("large.cir", "large results\nV1 in 0 PULSE(0 1 0 1u 1u 5u 10u)\nR1 in out 1k\nC1 out 0 1n\n"
                       ".tran 1n 249.999u 0 1n\n*PLOT TRAN 0 0 A=in A=out A=V1[i]\n.end\n");
    const TRun run = Run({"simulate", deck}, "Simulator: ", [](int id) { ::kill(id, SIGINT); });
    EXPECT_EQ(run.Status, 130) << run.Output;
    EXPECT_THAT(run.Output, EndsWith("lumora-host: stopped saving the results; nothing saved\n"));
    ExpectNoResults(environment.Path(), "large");
    EXPECT_THAT(testing_support::ReadFileBytes(environment.Path() + "/large.corvane.net"), EndsWith(".end"));
}

// A failed run leaves nothing of an earlier one; a run with fewer analyses leaves no chart of a former one.
TEST_F(LumoraHost, NoResultsOfAnEarlierRunStayBeside) {
    const std::string deck = Example("rc-filter-ac.cir");
    ASSERT_EQ(Run({"simulate", deck}).Status, 0);
    const std::string results = environment.Path() + "/rc-filter-ac.corvane.sdf";
    ASSERT_TRUE(fs::exists(results + ".2.svg"));
    Write("rc-filter-ac.cir", "* broken\nR1 a 0 foo\n.tran 1u 10u\n*PLOT TRAN 0 0 A=a\n.end\n");
    EXPECT_EQ(Run({"simulate", deck}).Status, 1);
    for (const char* file : {"", ".1.svg", ".2.svg"}) EXPECT_FALSE(fs::exists(results + file)) << file;

    Example("rc-filter-ac.cir");
    ASSERT_EQ(Run({"simulate", deck}).Status, 0);
    Write("rc-filter-ac.cir", "* one analysis\nV1 a 0 1\nR1 a 0 1\n.tran 1u 10u\n.end\n");
    ASSERT_EQ(Run({"simulate", deck}).Status, 0);
    EXPECT_TRUE(fs::exists(results + ".1.svg"));
    EXPECT_FALSE(fs::exists(results + ".2.svg"));
}

// Files beside the deck follow the user's umask.
TEST_F(LumoraHost, FilesBesideTheDeckFollowTheUmask) {
    const std::string deck = Example("rc-lowpass.cir");
    const mode_t previous = ::umask(027);
    const TRun run = Run({"simulate", deck});
    ::umask(previous);
    ASSERT_EQ(run.Status, 0) << run.Output;
    for (const char* file :
         {"rc-lowpass.corvane.net", "rc-lowpass.corvane.sdf", "rc-lowpass.corvane.sdf.1.svg"}) {
        struct stat status {};
        ASSERT_EQ(::stat((environment.Path() + "/" + file).c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_mode & 0777, 0640u) << file;
    }
}

// A relative --simulator is the same installation from any folder; another installation's running simulator
// is never used without a word.
TEST_F(LumoraHost, TheSimulatorOfTheRunIsTheOneAskedFor) {
    const std::string deck = Example("rc-lowpass.cir");
    const std::string installation = fs::canonical(CORVANE_STANDIN_SIM_DIR).string();
    const std::string relative = fs::relative(installation, environment.Path()).string();
    TRun run = Run({"simulate", deck, "--simulator", relative}, "", {}, environment.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Simulator: " + installation + " (process "));

    testing::StopStandIn();
    const std::string copy =
        fs::canonical(environment.CopyInstallation(installation, "version=5.3\n")).string();
    ASSERT_EQ(Run({"simulate", deck, "--simulator", copy}).Status, 0);
    run = Run({"simulate", deck});
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("lumora-host: the simulator of " + copy + " (process " +
                                      std::to_string(testing::StandInProcessId()) +
                                      ") is running and would serve this run instead of the one of " +
                                      std::string(CORVANE_STANDIN_SIM_DIR)));
}

// Repeated runs in one process keep the same descriptors and child processes.
TEST_F(LumoraHost, RepeatedRunsLeaveNothingBehind) {
    const TRun run = Run({"simulate", Example("rc-lowpass.cir"), "--repeat", "3"});
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::regex line("after run (\\d+): (\\d+) open descriptors, (\\d+) child processes");
    std::vector<std::string> counts;
    for (std::sregex_iterator match(run.Output.begin(), run.Output.end(), line), end; match != end; ++match)
        counts.push_back((*match)[2].str() + " " + (*match)[3].str());
    ASSERT_EQ(counts.size(), 2u) << run.Output;
    EXPECT_EQ(counts[0], counts[1]) << run.Output;
}

TEST_F(LumoraHost, WrongArgumentsGiveExitStatusTwo) {
    const std::string deck = Example("rc-lowpass.cir");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{},
          {"convert", deck},
          {"simulate"},
          {"simulate", deck, "--engine", "other"},
          {"simulate", deck, "--repeat", "0"},
          {"simulate", deck, "--models"},
          {"simulate", deck, "--bogus"},
          {"simulate", deck, "--simulator", "/nonexistent"},
          {"simulate", deck, "--models", environment.Path() + "/missing"}}) {
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Status, 2) << ::testing::PrintToString(arguments) << run.Output;
        EXPECT_THAT(run.Output, HasSubstr("usage: lumora-host simulate DECK")) << run.Output;
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* option : {"--engine corvane|quellin", "--models DIR", "--simulator DIR",
                               "--max-deck-size SIZE", "--max-points N", "--repeat N", "Ctrl-C", "130"})
        EXPECT_THAT(help.Output, HasSubstr(option));
}

// The viewer page comes beside the document; a run over the points limit saves nothing and says so.
TEST_F(LumoraHost, WritesTheViewerPageAndKeepsToThePointsLimit) {
    const std::string deck = Example("rc-lowpass.cir");
    const std::string results = environment.Path() + "/rc-lowpass.corvane";
    TRun run = Run({"simulate", deck});
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Viewer: " + results + ".html\n"));
    EXPECT_THAT(testing_support::ReadFileBytes(results + ".html"), HasSubstr("uPlot"));
    std::filesystem::remove(results + ".sdf");
    run = Run({"simulate", deck, "--max-points", "1000"});
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("the results hold more than 1000 points, the most a run may load "
                                      "(--max-points); nothing was saved"));
    EXPECT_FALSE(std::filesystem::exists(results + ".sdf"));
    for (const char* count : {"0", "-5", "12x", "99999999999999999999"})
        EXPECT_EQ(Run({"simulate", deck, "--max-points", count}).Status, 2) << count;
}

} // namespace
} // namespace corvane
