// Quellin runs on the stand-in: decks of our own through the Quellin back end and TRunSimulation_Quellin, the
// waves compared with ngspice running the original deck.
#include "quellin/QuellinBackEnd.h"
#include "simulator/SimulationScripts.h"
#include "standins/simulator/EngineRun.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tests/standins/StandInFixture.h"

#include <algorithm>
#include <regex>

namespace corvane::testing {
namespace {

// The Quellin deck keeps every value and device of these decks, and both runs use a largest step no longer
// than the deck's print step, so the waves differ only by the time points each run takes: 2 % of a wave's
// range covers the interpolation between the points of a switching edge.
constexpr double kRangeTolerance = 0.02;

class QuellinRunTest : public StandInFixture {
protected:
    void SetUp() override {
        environment.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\"");
        SetSimulatorProcessFilter([](int id) { return id == StandInId(); });
    }
    void TearDown() override {
        SetSimulatorProcessFilter({});
        StandInFixture::TearDown();
    }

    static std::string Deck(const std::string& name) {
        return ReadFile(std::string(CORVANE_TEST_DATA) + "/quellin-run/" + name);
    }

    // The deck converted by the Quellin back end into NAME.net; its path.
    std::string Convert(const std::string& name, const std::string& deck) const {
        std::u16string converted;
        EXPECT_EQ(CreateQuellinBackEnd()->ConvertDeck(Utf8ToWide(deck), nullptr, converted), 0);
        return WriteFile(name + ".net", WideToUtf8(converted));
    }

    // Curve label -> vector name, from the graph lines of the converted deck.
    static std::map<std::string, std::string> GraphLabels(const std::string& netlist) {
        std::map<std::string, std::string> labels;
        const std::regex graph(R"re(^\.GRAPH :?(\S+) .*curveLabel="([^"]*)")re");
        std::istringstream lines(ReadFile(netlist));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, graph)) labels[match[2]] = match[1];
        }
        return labels;
    }

    static standin::EngineOutcome Reference(const std::string& deck, const std::vector<std::string>& saves) {
        std::vector<std::string> lines;
        std::istringstream stream(deck);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        std::string save = ".save all";
        for (const std::string& name : saves) save += " " + name;
        lines.insert(lines.end() - 1, save);
        return standin::RunEngine(CORVANE_STANDIN_SIM_DIR "/bin/cvngspice", lines, "", {});
    }

    static const standin::ResultVector* Find(const standin::ResultGroup& group, const std::string& name) {
        for (const standin::ResultVector& vector : group.vectors)
            if (vector.name == name) return &vector;
        return nullptr;
    }

    // The largest difference between the wave (x, y) and the reference at the reference's points, as a part
    // of the reference's range.
    static double WaveError(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& xRef, const std::vector<double>& yRef) {
        const auto [low, high] = std::minmax_element(yRef.begin(), yRef.end());
        const double range = std::max(*high - *low, 1e-12);
        double worst = 0;
        for (std::size_t i = 0; i < xRef.size(); ++i) {
            const auto after = std::lower_bound(x.begin(), x.end(), xRef[i]);
            if (after == x.end()) break;
            const std::size_t k = static_cast<std::size_t>(after - x.begin());
            double value = y[k];
            if (k > 0 && x[k] != x[k - 1])
                value = y[k - 1] + (y[k] - y[k - 1]) * (xRef[i] - x[k - 1]) / (x[k] - x[k - 1]);
            worst = std::max(worst, std::abs(value - yRef[i]) / range);
        }
        return worst;
    }
};

TEST_F(QuellinRunTest, WavesMatchNgspiceOnTheOriginalDeck) {
    const struct {
        std::string deck;
        std::vector<std::pair<std::string, std::string>> waves; // curve label, ngspice's name
    } cases[] = {
        {"rc-pulse.cir", {{"out", "out"}, {"R1[i]", "@r1[i]"}}},
        {"rlc-sine.cir", {{"out", "out"}, {"L1[i]", "l1#branch"}}},
        {"diode-rectifier.cir", {{"out", "out"}, {"D1[id]", "@d1[id]"}}},
        {"buck-switch.cir", {{"out", "out"}, {"L1[i]", "l1#branch"}, {"D1[id]", "@d1[id]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        const std::string deck = Deck(c.deck);
        const std::string netlist = Convert(c.deck, deck);
        const std::string deckFile = netlist.substr(0, netlist.size() - 4) + ".deck";
        TRunSimulation_Quellin runner(netlist, deckFile);
        ASSERT_TRUE(runner.Run()) << runner.ErrorText;
        EXPECT_EQ(runner.Status, TSimulatorStatus::Complete) << MessageLog();
        EXPECT_FALSE(std::filesystem::exists(deckFile + ".err")) << ReadFile(deckFile + ".err");
        const std::string group = Groups().back();
        EXPECT_TRUE(group.starts_with("quellin_tran")) << group;

        std::vector<std::string> saves;
        for (const auto& [label, theirs] : c.waves)
            if (theirs.starts_with('@')) saves.push_back(theirs);
        const standin::EngineOutcome reference = Reference(deck, saves);
        ASSERT_EQ(reference.status, "Complete");
        const standin::ResultVector* time = Find(reference.groups.at(0), "time");
        ASSERT_NE(time, nullptr);
        const std::map<std::string, std::string> labels = GraphLabels(netlist);
        const std::vector<double> ourTime = Data(group, "time");
        for (const auto& [label, theirs] : c.waves) {
            SCOPED_TRACE(label);
            const standin::ResultVector* expected = Find(reference.groups[0], theirs);
            ASSERT_NE(expected, nullptr);
            ASSERT_TRUE(labels.contains(label));
            const std::vector<double> values = Data(group, labels.at(label));
            ASSERT_EQ(values.size(), ourTime.size());
            EXPECT_LE(WaveError(ourTime, values, time->values, expected->values), kRangeTolerance);
        }
    }
}

} // namespace
} // namespace corvane::testing
