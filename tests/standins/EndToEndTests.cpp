// The whole chain against ngspice: a deck of our own through the Corvane back end, TRunSimulation_Corvane
// through the stand-in simulator, and the results read through its socket, compared with ngspice running the
// original deck.
#include "corvane/CorvaneBackEnd.h"
#include "platform/UserInterface.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "standins/simulator/EngineRun.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tests/standins/StandInFixture.h"

#include <algorithm>
#include <complex>

namespace corvane::testing {
namespace {

constexpr double kTolerance = 1e-6;

class EndToEndTest : public StandInFixture {
protected:
    void SetUp() override {
        environment.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\"");
        // Only the simulator this test started counts as running.
        SetSimulatorProcessFilter([](int id) { return id == StandInId(); });
    }
    void TearDown() override {
        platform::SetMessagePump({});
        SetSimulatorProcessFilter({});
        StandInFixture::TearDown();
    }

    static std::string Deck(const std::string& name) {
        return ReadFile(std::string(CORVANE_TEST_DATA) + "/endtoend/" + name);
    }

    // The deck converted by the back end into NAME.net; its path.
    std::string Convert(const std::string& name, const std::string& deck) const {
        std::u16string converted;
        EXPECT_EQ(CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(deck), nullptr, converted), 0);
        return WriteFile(name + ".net", WideToUtf8(converted));
    }
};

TEST_F(EndToEndTest, DecksGiveNgspicesVectorsAtNgspicesPoints) {
    const struct {
        std::string deck;
        std::string kind;
        std::vector<std::pair<std::string, std::string>> vectors; // our name, ngspice's name
    } cases[] = {
        {"rc-lowpass.cir",
         "tran",
         {{"time", "time"}, {"out", "out"}, {"R1#P", "@r1[i]"}, {"V1#P", "v1#branch"}, {"in", "in"}}},
        {"rlc-ac.cir",
         "ac",
         {{"frequency", "frequency"},
          {"out", "out"},
          {"L1#P", "l1#branch"},
          {"V1#P", "v1#branch"},
          {"mid", "mid"}}},
        {"diode-dc.cir", "dc", {{"v-sweep", "v-sweep"}, {"a", "a"}, {"D1#P", "@d1[id]"}, {"R1#P", "@r1[i]"}}},
        {"switch-pulse.cir",
         "tran",
         {{"time", "time"}, {"out", "out"}, {"ctl", "ctl"}, {"RL#P", "@rl[i]"}, {"VDD#P", "vdd#branch"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        const std::string deck = Deck(c.deck);
        const std::string netlist = Convert(c.deck, deck);
        TRunSimulation_Corvane runner(netlist, netlist + ".err");
        ASSERT_TRUE(runner.Run()) << runner.ErrorText;
        EXPECT_EQ(runner.Status, TSimulatorStatus::Complete) << MessageLog();
        EXPECT_FALSE(std::filesystem::exists(netlist + ".err")) << ReadFile(netlist + ".err");
        const std::string group = Groups().back();
        EXPECT_TRUE(group.starts_with(c.kind)) << group;

        std::vector<std::string> saves;
        for (const auto& [ours, theirs] : c.vectors)
            if (theirs.starts_with('@')) saves.push_back(theirs);
        const standin::EngineOutcome reference = Reference(deck, saves);
        ASSERT_EQ(reference.status, "Complete");
        ASSERT_EQ(reference.groups.size(), 1u);
        const std::vector<VectorInfo> infos = Vectors(group);
        for (const auto& [ours, theirs] : c.vectors) {
            SCOPED_TRACE(ours);
            const standin::ResultVector* expected = Find(reference.groups[0], theirs);
            ASSERT_NE(expected, nullptr);
            const auto info = std::find_if(infos.begin(), infos.end(),
                                           [&](const VectorInfo& v) { return SameText(v.name, ours); });
            ASSERT_NE(info, infos.end());
            EXPECT_EQ(info->complex, expected->complex);
            EXPECT_EQ(info->physicalType, expected->physicalType);
            EXPECT_EQ(info->hasX, expected->xIndex >= 0);
            const std::vector<double> values = Data(group, info->name);
            ASSERT_EQ(values.size(), expected->values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double scale = std::max(std::abs(values[i]), std::abs(expected->values[i]));
                ASSERT_LE(std::abs(values[i] - expected->values[i]), kTolerance * scale) << "at " << i;
            }
        }
    }
}

TEST_F(EndToEndTest, RcStepEndsAtTheAnalyticValue) {
    const std::string netlist = Convert("rc", Deck("rc-lowpass.cir"));
    TRunSimulation_Corvane runner(netlist, netlist + ".err");
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    const std::vector<double> time = Data("tran1", "time");
    const std::vector<double> out = Data("tran1", "out");
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(time.size(), out.size());
    const double expected = 1 - std::exp(-time.back() / 1e-3);
    EXPECT_NEAR(out.back(), expected, 0.01 * expected);
    // At one time constant the output has risen to 1 - 1/e: a line flat at the end value fails here.
    const auto tau = std::lower_bound(time.begin(), time.end(), 1e-3);
    ASSERT_NE(tau, time.end());
    const std::size_t i = static_cast<std::size_t>(tau - time.begin());
    ASSERT_GT(i, 0u);
    const double share = (1e-3 - time[i - 1]) / (time[i] - time[i - 1]);
    EXPECT_NEAR(out[i - 1] + share * (out[i] - out[i - 1]), 1 - std::exp(-1.0), 0.01);
}

TEST_F(EndToEndTest, NetlistErrorGivesItsStatusAndAnErrorFile) {
    const std::string netlist = Convert("bad", "* bad deck\nV1 in 0 1\nQ5 a b\n.tran 1u 1m\n.end\n");
    TRunSimulation_Corvane runner(netlist, netlist + ".err");
    ASSERT_TRUE(runner.Run()) << runner.ErrorText;
    EXPECT_EQ(runner.Status, TSimulatorStatus::NetlistErrors);
    // The listing names the card with too few nodes.
    const std::string listing = LowerCase(ReadFile(netlist + ".err"));
    EXPECT_NE(listing.find("q5"), std::string::npos) << listing;
}

// The times at which the vector crosses the level, either way, with the time linearly interpolated.
std::vector<double> Crossings(const std::vector<double>& time, const std::vector<double>& values,
                              double level) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < std::min(time.size(), values.size()); ++i)
        if ((values[i - 1] < level) != (values[i] < level))
            crossings.push_back(time[i - 1] + (time[i] - time[i - 1]) * (level - values[i - 1]) /
                                                  (values[i] - values[i - 1]));
    return crossings;
}

// A current-controlled switch turns where ngspice's own CSW turns on the original deck: the back end's
// thresholds with the stand-in's sensing source give the same switching current.
TEST_F(EndToEndTest, CurrentSwitchesTurnAtTheOriginalsCurrent) {
    const struct {
        std::string path;
        double level;                 // of V(out) between the switch's two states
        std::vector<double> expected; // worked out by hand, or empty
    } cases[] = {
        {std::string(CORVANE_TEST_DATA) + "/endtoend/current-switch.cir", 0.5, {2.5e-3, 8.5e-3}},
        {std::string(CORVANE_TEST_DATA) + "/../../examples/diode-switch.cir", 1.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string deck = ReadFile(c.path);
        const standin::EngineOutcome reference = Reference(deck, {});
        ASSERT_EQ(reference.status, "Complete");
        const standin::ResultVector* time = Find(reference.groups.at(0), "time");
        const standin::ResultVector* out = Find(reference.groups.at(0), "out");
        ASSERT_TRUE(time && out);
        const std::vector<double> expected = Crossings(time->values, out->values, c.level);
        ASSERT_FALSE(expected.empty());
        const double tolerance = time->values.back() / 1000;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(expected.at(i), c.expected[i], tolerance);

        const std::string netlist = Convert("switch", deck);
        TRunSimulation_Corvane runner(netlist, netlist + ".err");
        ASSERT_TRUE(runner.Run()) << runner.ErrorText;
        ASSERT_EQ(runner.Status, TSimulatorStatus::Complete) << MessageLog();
        const std::string group = Groups().back();
        const std::vector<double> crossings = Crossings(Data(group, "time"), Data(group, "out"), c.level);
        ASSERT_EQ(crossings.size(), expected.size());
        for (std::size_t i = 0; i < crossings.size(); ++i) EXPECT_NEAR(crossings[i], expected[i], tolerance);
    }
}

// The simulation would run for minutes: ended within the bound, it was aborted.
TEST_F(EndToEndTest, AnAbortedLongSimulationEndsAndItsEngineIsGone) {
    const std::string netlist =
        Convert("slow", "* slow\nV1 in 0 SIN(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 100n 10\n.end\n");
    TRunSimulation_Corvane runner(netlist, netlist + ".err");
    runner.PumpMessages = true;
    runner.EndTimeout = 0;
    platform::SetMessagePump([&] {
        // As the stop command does: the abort request to the simulator, then the runner's flag.
        if (runner.Aborted || !std::filesystem::exists(standin::GetStandInPaths().progress)) return;
        EXPECT_EQ(RunProgram({Program("cvcommand"), "-immediate", "Abort"}), 0);
        runner.Aborted = true;
    });
    EXPECT_FALSE(runner.Run());
    ASSERT_TRUE(runner.Aborted) << runner.ErrorText;
    EXPECT_EQ(runner.ErrorText, "Corvane script run aborted");
    const int id = StandInId();
    EXPECT_TRUE(Eventually([id] { return ChildrenOf(id).empty(); }, 30s)) << "the engine is still running";
}

} // namespace
} // namespace corvane::testing
