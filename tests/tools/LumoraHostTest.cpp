// lumora-host run as a user runs it: a bundled example through the plug-in library on the stand-in simulator
// of the test's private directory, which the test ends.
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct TRun {
    int Status = -1;
    std::string Output; // standard output and error
};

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
        std::filesystem::copy_file(std::filesystem::path(CORVANE_EXAMPLES) / name, copy);
        return copy;
    }

    static TRun Run(std::vector<std::string> arguments) {
        platform::ProcessOptions options;
        options.executable = LUMORA_HOST;
        options.arguments = std::move(arguments);
        options.captureOutput = true;
        platform::Process process = platform::Process::Start(options);
        TRun run;
        char buffer[4096];
        const auto read = [&] {
            while (const std::size_t count = process.ReadOutput(buffer, sizeof buffer))
                run.Output.append(buffer, count);
        };
        while (!process.WaitFor(std::chrono::milliseconds(50))) read();
        read();
        run.Status = process.ExitCode();
        return run;
    }

    testing::PrivateEnvironment environment;
};

TEST_F(LumoraHost, SimulatesAnExampleThroughThePluginAndSavesItsCharts) {
    const std::string deck = Example("rc-lowpass.cir");
    const TRun run = Run({"simulate", deck});
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::string results = environment.Path() + "/rc-lowpass.sdf";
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
}

TEST_F(LumoraHost, ConvertsTheModelsItIsGivenIntoTheDeck) {
    const std::string deck = environment.Path() + "/clipper.cir";
    std::ofstream(deck) << "* clipper: the diode model comes from the models folder\n"
                           "V1 in 0 SIN(0 5 1k)\nR1 in out 1k\nD1 out 0 DCLIP\n.TRAN 10u 2m\n"
                           "*PLOT TRAN 0 0 A=in A=out\n.END\n";
    std::filesystem::create_directory(environment.Path() + "/models");
    std::ofstream(environment.Path() + "/models/dclip.mdl") << ".MODEL DCLIP D(IS=1n RS=1)\n";
    const TRun run = Run({"simulate", deck, "--models", environment.Path() + "/models"});
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Model: " + environment.Path() + "/models/dclip.mdl\n"));
    EXPECT_THAT(testing_support::ReadFileBytes(environment.Path() + "/clipper.net"),
                HasSubstr(".MODEL DCLIP D IS=1n RS=1"));
}

TEST_F(LumoraHost, AQuellinRunShowsTheSimulatorsListing) {
    const TRun run = Run({"simulate", Example("bjt-sweep.cir"), "--engine", "quellin"});
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output,
                HasSubstr("Simulator error listing (" + environment.Path() + "/bjt-sweep.deck.err)"));
    EXPECT_THAT(run.Output, HasSubstr("the directive .DC is not supported in Quellin decks"));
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
          {"simulate", environment.Path() + "/missing.cir"},
          {"simulate", deck, "--simulator", "/nonexistent"},
          {"simulate", deck, "--models", environment.Path() + "/missing"}}) {
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Status, 2) << ::testing::PrintToString(arguments) << run.Output;
        EXPECT_THAT(run.Output, HasSubstr("usage: lumora-host simulate DECK")) << run.Output;
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* option :
         {"--engine corvane|quellin", "--models DIR", "--simulator DIR", "--repeat N", "Ctrl-C"})
        EXPECT_THAT(help.Output, HasSubstr(option));
}

// The viewer page comes beside the document; a run over the points limit saves nothing and says so.
TEST_F(LumoraHost, WritesTheViewerPageAndKeepsToThePointsLimit) {
    const std::string deck = Example("rc-lowpass.cir");
    const std::string results = environment.Path() + "/rc-lowpass";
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
