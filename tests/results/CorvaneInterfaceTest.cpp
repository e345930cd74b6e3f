#include "results/CorvaneInterface.h"
#include "standins/host/StandInHost.h"
#include "tests/platform/TestSupport.h"
#include "tests/results/FakeResultsTable.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

using standin::TChart;
using standin::TChartCollection;
using testing::TFakeGroup;
using testing::TFakeResults;
using testing::TFakeVector;

// "SRDE_BadVersion:" is 16 characters and is followed by 13 spaces, reaching column 29 before the
// text. Code 0 gives only the name, and codes outside the table, such as 20 and -3, give
// SRDE_Unknown with the number.
TEST(ResultsErrorText, PadsTheNameTo29Columns) {
    EXPECT_EQ(ResultsErrorText(4), "SRDE_BadVersion:             Interface version is not compatible ");
    EXPECT_EQ(ResultsErrorText(1),
              "SRDE_ConnectionClosed:       Connection to Corvane is broken. Usually because "
              "Corvane is not running ");
    EXPECT_EQ(ResultsErrorText(6), "SRDE_NoGroup:                Group name passed does not exist");
    EXPECT_EQ(ResultsErrorText(18),
              "SRDE_UnsupportedXDataType:   Interface returned an unexpected data type for the "
              "x-values (internal error) ");
    EXPECT_EQ(ResultsErrorText(19),
              "SRDE_CVRDIF_Incompatible:    Wrong version of cvrdif is being used for Corvane ");
    EXPECT_EQ(ResultsErrorText(0), "SRDE_Ok");
    EXPECT_EQ(ResultsErrorText(20), "SRDE_Unknown:                unknown error code 20 (internal error) ");
    EXPECT_EQ(ResultsErrorText(-3), "SRDE_Unknown:                unknown error code -3 (internal error) ");
}

TEST(NaturalCompare, OrdersWaveNamesNaturally) {
    struct TCase {
        std::string_view A, B;
        int Order;
    };
    const TCase cases[] = {
        {"V(2)", "V(10)", -1}, {"R1#P", "r2#P", -1}, {"out", "OUT", 0},   {"", "a", -1},
        {"a", "", 1},          {"x01", "x1", -1},    {"x 12", "x12", -1}, {"  b", "a", 1},
        {"in", "in2", -1},     {"v10", "v9", 1},     {"abc", "ABD", -1},  {"Q1[ib]", "Q1[ic]", -1},
        {"n100", "n0099", 1},
    };
    // Each case is checked in both directions, so the order must be antisymmetric. Digit runs
    // compare as numbers, letters ignore case, and equal values such as x01 and x1 order by their
    // leading zeros.
    for (const TCase& c : cases) {
        EXPECT_EQ(NaturalCompare(c.A, c.B), c.Order) << c.A << " vs " << c.B;
        EXPECT_EQ(NaturalCompare(c.B, c.A), -c.Order) << c.B << " vs " << c.A;
    }
}

// Physical types match without regard to case but must match whole, so PT_VOLTS and unlisted types
// give "". Titles come from the group name without its digits, with a quellin prefix choosing the
// Quellin title. Names that match no analysis come back unchanged. AC groups are recognised with
// or without the prefix.
TEST(ResultsNames, UnitsTitlesAndAcGroups) {
    EXPECT_EQ(PhysicalTypeUnit("PT_VOLT"), "V");
    EXPECT_EQ(PhysicalTypeUnit("pt_amp"), "A");
    EXPECT_EQ(PhysicalTypeUnit("PT_SECOND"), "s");
    EXPECT_EQ(PhysicalTypeUnit("PT_HERTZ"), "Hz");
    EXPECT_EQ(PhysicalTypeUnit("PT_OHM"), "Ohm");
    EXPECT_EQ(PhysicalTypeUnit("PT_WATT"), "W");
    EXPECT_EQ(PhysicalTypeUnit("PT_FARAD"), "");
    EXPECT_EQ(PhysicalTypeUnit("PT_VOLTS"), "");

    EXPECT_EQ(AnalysisTitle("tran1"), "Corvane Transient Analysis");
    // "Anaysis" is the chart title as the host has always shown it.
    EXPECT_EQ(AnalysisTitle("quellin_tran2"), "Quellin Transient Anaysis");
    EXPECT_EQ(AnalysisTitle("Quellin_AC1"), "Quellin AC Analysis");
    EXPECT_EQ(AnalysisTitle("quellin_pop1"), "Quellin POP Analysis");
    EXPECT_EQ(AnalysisTitle("AC3"), "Corvane AC Analysis");
    EXPECT_EQ(AnalysisTitle("dc1"), "Corvane DC Sweep");
    EXPECT_EQ(AnalysisTitle("noise1"), "Corvane Noise Analysis");
    EXPECT_EQ(AnalysisTitle("tf1"), "Corvane Transfer Function Analysis");
    EXPECT_EQ(AnalysisTitle("op1"), "op1");

    EXPECT_TRUE(IsAcGroup("ac1"));
    EXPECT_TRUE(IsAcGroup("QUELLIN_AC2"));
    EXPECT_FALSE(IsAcGroup("tran1"));
    EXPECT_FALSE(IsAcGroup("quellin_pop1"));
}

// A transient group: time is the x vector, the others have x values.
TFakeGroup TranGroup(std::string name, std::vector<double> time = {0, 1e-3, 2e-3}) {
    // The time vector has HasX false, which makes it the group's x vector. The other vectors point
    // at index 0 and carry the constants 2.5, 1e-3 and 5.
    const std::size_t points = time.size();
    TFakeGroup group{std::move(name), {}};
    group.Vectors.push_back({"time", 0, false, "PT_SECOND", srd::kRealData, std::move(time), {}});
    group.Vectors.push_back(
        {"out", 0, true, "PT_VOLT", srd::kRealData, std::vector<double>(points, 2.5), {}});
    group.Vectors.push_back(
        {"R1#P", 0, true, "PT_AMP", srd::kRealData, std::vector<double>(points, 1e-3), {}});
    group.Vectors.push_back({"in", 0, true, "PT_VOLT", srd::kRealData, std::vector<double>(points, 5), {}});
    return group;
}

class LoadNewResults : public ::testing::Test {
protected:
    // The host document must be open for the same .sdf path that Load passes; otherwise
    // LoadNewResults fails. in has no .GRAPH line, so it loads hidden.
    LoadNewResults() {
        ComPtr<IHostDocument> document;
        Check(host_.Client->OpenDocument(u"Wavedat", u"/runs/deck.sdf", document.Put()));
        std::ofstream(deckPath_) << "* deck\n"
                                    ".GRAPH out analysis=\"tran\" curveLabel=\"OUT\"\n"
                                    ".GRAPH R1#P analysis=\"tran\" curveLabel=\"R1[i]\"\n"
                                    ".end\n";
    }

    // Loads with a fresh wrapper; the error text or "" on success.
    std::string Load(const std::vector<std::string>& before = {}) {
        // Each call builds a new wrapper on the fake's table. The check below ties success to an
        // empty error text in both directions.
        TcvInterfaceWrapper wrapper(nullptr, fake_.Table());
        EXPECT_TRUE(wrapper.Connect());
        std::string error;
        const bool loaded = wrapper.LoadNewResults("/runs/deck.sdf", deckPath_, error, before);
        EXPECT_EQ(loaded, error.empty()) << error;
        return loaded ? "" : error;
    }

    // The host's first waveform collection, which receives every loaded chart.
    const TChartCollection& Document() const { return *host_.Client->Waveforms.at(0).Get(); }
    const TChart& Chart(std::size_t index) const { return *Document().Charts.at(index).Get(); }
    std::vector<std::string> WaveNames(const TChart& chart) const {
        std::vector<std::string> names;
        for (const auto& wave : chart.Waves) names.push_back(wave->Name + (wave->Hidden ? " (hidden)" : ""));
        return names;
    }

    standin::TStandInHost host_;
    testing::ScratchDirectory scratch_;
    std::string deckPath_ = scratch_.File("deck.net");
    TFakeResults fake_;
};

TEST_F(LoadNewResults, OneChartPerNewGroupWithLabelledWavesVisible) {
    fake_.Groups = {{"global", {}}, TranGroup("tran1")};
    EXPECT_EQ(Load(), "");
    ASSERT_EQ(Document().Charts.size(), 1u);
    EXPECT_EQ(Document().AddedCharts, 1);
    const TChart& chart = Chart(0);
    EXPECT_EQ(chart.Title, "Corvane Transient Analysis");
    EXPECT_EQ(chart.XName, "time");
    EXPECT_EQ(chart.XUnit, "s");
    EXPECT_FALSE(chart.XLogarithmic);
    EXPECT_EQ(chart.XMinimum, 0);
    EXPECT_EQ(chart.XMaximum, 2e-3);
    EXPECT_EQ(chart.EndUpdateCount, 1);
    // Sorted by wave name; the x vector last, hidden.
    EXPECT_EQ(WaveNames(chart), (std::vector<std::string>{"in (hidden)", "OUT", "R1[i]", "time (hidden)"}));
    const auto& out = *chart.Waves[1].Get();
    EXPECT_EQ(out.Unit, "V");
    EXPECT_EQ(out.BeginCount, 1);
    ASSERT_EQ(out.Points.size(), 3u);
    EXPECT_EQ(out.Points[2], (std::array<double, 4>{2e-3, 0, 2.5, 0}));
    EXPECT_EQ(chart.Waves[2]->Unit, "A");
    const auto& time = *chart.Waves[3].Get();
    EXPECT_EQ(time.Points[1], (std::array<double, 4>{1e-3, 0, 1e-3, 0}));
    EXPECT_EQ(Document().SelectedGroups, std::vector<std::string>{"tran1"});
    // Every data record handed out is destroyed during the load.
    EXPECT_EQ(fake_.DataOutstanding, 0) << "every vector's data is given back";
}

TEST_F(LoadNewResults, OnlyGlobalMeansNoNewResults) {
    fake_.Groups = {{"global", {}}};
    // A list holding only global counts as nothing new.
    EXPECT_EQ(Load(), "No new Corvane/Quellin simulation results available");
    EXPECT_TRUE(Document().Charts.empty());
    EXPECT_TRUE(Document().SelectedGroups.empty());
}

TEST_F(LoadNewResults, GroupsThatExistedBeforeAreSkippedRegardlessOfCase) {
    fake_.Groups = {{"GLOBAL", {}}, TranGroup("tran1"), TranGroup("ac1"), TranGroup("Op1")};
    // The before list is matched without regard to case, so tran1 and Op1 are skipped and only ac1
    // becomes a chart, with a log x axis.
    EXPECT_EQ(Load({"TRAN1", "op1"}), "");
    ASSERT_EQ(Document().Charts.size(), 1u);
    EXPECT_EQ(Chart(0).Title, "Corvane AC Analysis");
    EXPECT_TRUE(Chart(0).XLogarithmic);
    // The last group of the library's list is selected, whichever group that is.
    EXPECT_EQ(Document().SelectedGroups, std::vector<std::string>{"Op1"});
    // When every group is in the before list, the load fails with the same text as an empty list.
    EXPECT_EQ(Load({"tran1", "AC1", "op1"}), "No new Corvane/Quellin simulation results available");
}

TEST_F(LoadNewResults, TheXRangeAlwaysIncludesZero) {
    struct TCase {
        std::vector<double> X;
        double Minimum, Maximum;
    };
    // The x range is stretched to include 0: {1,10,1000} gives 0 to 1000, {-5,-3,-1} gives -5 to
    // 0, and no points give 0 to 0.
    const TCase cases[] = {{{1, 10, 1000}, 0, 1000}, {{-5, -3, -1}, -5, 0}, {{}, 0, 0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each load adds a chart to the same document, so the i-th load is read back as Chart(i).
        fake_.Groups = {TranGroup("dc" + std::to_string(i + 1), cases[i].X)};
        EXPECT_EQ(Load(), "");
        EXPECT_EQ(Chart(i).XMinimum, cases[i].Minimum);
        EXPECT_EQ(Chart(i).XMaximum, cases[i].Maximum);
    }
}

// The second vector labelled OUT (values 9) loses to out (2.5), and the second in (PT_AMP) loses
// to the first, so the units stay V.
TEST_F(LoadNewResults, GndNeverBecomesAWaveAndDuplicateNamesKeepTheFirst) {
    TFakeGroup group = TranGroup("tran1");
    group.Vectors.push_back({"GND", 0, true, "PT_VOLT", srd::kRealData, {0, 0, 0}, {}});
    // Labelled "OUT" as well: the wave name of the earlier vector out.
    group.Vectors.push_back({"OUT", 0, true, "PT_VOLT", srd::kRealData, {9, 9, 9}, {}});
    group.Vectors.push_back({"in", 0, true, "PT_AMP", srd::kRealData, {7, 7, 7}, {}});
    fake_.Groups = {group};
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(WaveNames(Chart(0)),
              (std::vector<std::string>{"in (hidden)", "OUT", "R1[i]", "time (hidden)"}));
    EXPECT_EQ(Chart(0).Waves[0]->Unit, "V");
    EXPECT_EQ(Chart(0).Waves[1]->Points[0][2], 2.5);
}

// A vector whose point count differs from x gets a wave with no points. The unknown data type
// still gets x values, with y at 0. tran2's empty time vector gives four waves, none with points.
TEST_F(LoadNewResults, MismatchedAndEmptyVectorsGiveWavesWithoutPoints) {
    TFakeGroup group = TranGroup("tran1");
    group.Vectors[1].Values = {1, 2};                                       // out: two points against three
    group.Vectors.push_back({"n2", 0, true, "PT_VOLT", 99, {1, 2, 3}, {}}); // unknown data type: values 0
    fake_.Groups = {group, TranGroup("tran2", {})};
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(WaveNames(Chart(0)),
              (std::vector<std::string>{"in (hidden)", "n2 (hidden)", "OUT", "R1[i]", "time (hidden)"}));
    EXPECT_TRUE(Chart(0).Waves[2]->Points.empty());
    EXPECT_EQ(Chart(0).Waves[1]->Points.at(2), (std::array<double, 4>{2e-3, 0, 0, 0}));
    EXPECT_EQ(Chart(1).Waves.size(), 4u);
    for (const auto& wave : Chart(1).Waves) EXPECT_TRUE(wave->Points.empty());
}

// Complex values come two per point. A point stores x, then 0, then the real and imaginary parts,
// so the second point is {100, 0, 0.5, -0.25}.
TEST_F(LoadNewResults, ComplexVectorsKeepBothParts) {
    TFakeGroup group{"ac1", {}};
    group.Vectors.push_back({"frequency", 0, false, "PT_HERTZ", srd::kComplexData, {10, 0, 100, 0}, {}});
    group.Vectors.push_back({"out", 0, true, "PT_VOLT", srd::kComplexData, {1, -1, 0.5, -0.25}, {}});
    fake_.Groups = {group};
    EXPECT_EQ(Load(), "");
    const TChart& chart = Chart(0);
    EXPECT_EQ(chart.XUnit, "Hz");
    EXPECT_EQ(chart.XMaximum, 0) << "a complex x vector gives the range 0 to 0";
    EXPECT_TRUE(chart.Waves[0]->Complex);
    EXPECT_EQ(chart.Waves[0]->Points[1], (std::array<double, 4>{100, 0, 0.5, -0.25}));
}

// Each of the four groups fails in a different way, and each still gets a chart that is ended once
// and has no waves. tran1's vector info fails, tran2's only vector has no x, tran3 points its x at
// index 5 of one vector, and tran4's time data fails.
TEST_F(LoadNewResults, AGroupWithoutVectorsOrXVectorGetsAnEmptyChart) {
    TFakeGroup noX{"tran2", {{"a", 0, false, "PT_VOLT", srd::kRealData, {1}, {}}}};
    TFakeGroup badX{"tran3", {{"a", 5, true, "PT_VOLT", srd::kRealData, {1}, {}}}};
    fake_.Groups = {TranGroup("tran1"), noX, badX, TranGroup("tran4")};
    fake_.VectorInfoResults["tran1"] = srd::kNoGroup;
    fake_.VectorDataResults["time"] = srd::kNoVec; // so tran4 has no x data either
    EXPECT_EQ(Load(), "");
    ASSERT_EQ(Document().Charts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Chart(i).Waves.empty()) << i;
        EXPECT_EQ(Chart(i).EndUpdateCount, 1) << i;
    }
}

// The failing vector is dropped while the rest of the group still loads.
TEST_F(LoadNewResults, AVectorWhoseDataFailsIsLeftOut) {
    fake_.Groups = {TranGroup("tran1")};
    fake_.VectorDataResults["out"] = srd::kNoVec;
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(WaveNames(Chart(0)), (std::vector<std::string>{"in (hidden)", "R1[i]", "time (hidden)"}));
}

// The lost connection ends the whole load with its error text. tran2 is never read, and no group
// is selected.
TEST_F(LoadNewResults, ASimulatorThatGoesAwayFailsTheLoadWithAMessage) {
    fake_.Groups = {TranGroup("tran1"), TranGroup("tran2")};
    fake_.VectorDataResults["R1#P"] = srd::kConnectionClosed;
    EXPECT_EQ(Load(), ResultsErrorText(srd::kConnectionClosed));
    EXPECT_EQ(fake_.DataOutstanding, 0);
    // The chart in progress keeps the waves read before the loss and is ended; no further group is loaded.
    ASSERT_EQ(Document().Charts.size(), 1u);
    const TChart& chart = Chart(0);
    EXPECT_EQ(chart.EndUpdateCount, 1);
    EXPECT_EQ(chart.XName, "time");
    EXPECT_EQ(WaveNames(chart), (std::vector<std::string>{"in (hidden)", "OUT"}));
    EXPECT_EQ(chart.Waves[1]->Points.size(), 3u);
    EXPECT_TRUE(Document().SelectedGroups.empty());
}

// The error is preset to "old" to show that it is cleared. Both failures, an unknown document path
// and a failed group list, report false with an empty text.
TEST_F(LoadNewResults, NoDocumentOrNoGroupListFailsWithoutText) {
    fake_.Groups = {TranGroup("tran1")};
    TcvInterfaceWrapper wrapper(nullptr, fake_.Table());
    ASSERT_TRUE(wrapper.Connect());
    std::string error = "old";
    EXPECT_FALSE(wrapper.LoadNewResults("/runs/other.sdf", deckPath_, error, {}));
    EXPECT_EQ(error, "");
    fake_.GroupNamesResult = srd::kConnectionClosed;
    error = "old";
    EXPECT_FALSE(wrapper.LoadNewResults("/runs/deck.sdf", deckPath_, error, {}));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(Document().Charts.empty());
}

// Four odd vectors are added to the four of TranGroup, giving eight waves, all of them loaded.
// None of the new ones has a label, so all are hidden. The empty name sorts first.
TEST_F(LoadNewResults, OddVectorNamesLoadWithoutHarm) {
    TFakeGroup group = TranGroup("tran1");
    group.Vectors.push_back({"", 0, true, "PT_VOLT", srd::kRealData, {1, 2, 3}, {}});
    group.Vectors.push_back({std::string(10000, 'n'), 0, true, "PT_VOLT", srd::kRealData, {1, 2, 3}, {}});
    group.Vectors.push_back({"bad\xff\xfe", 0, true, "PT_VOLT", srd::kRealData, {1, 2, 3}, {}});
    group.Vectors.push_back({"long type", 0, true, std::string(40, 'T'), srd::kRealData, {1, 2, 3}, {}});
    fake_.Groups = {group};
    EXPECT_EQ(Load(), "");
    const auto names = WaveNames(Chart(0));
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.front(), " (hidden)");
    EXPECT_NE(std::find(names.begin(), names.end(), "bad\xff\xfe (hidden)"), names.end());
}

// Listing before Connect empties the list. A second Connect fails. global is dropped in any case.
TEST(TcvInterfaceWrapper, ConnectsOnceAndListsGroupsWithoutGlobal) {
    TFakeResults fake;
    fake.Groups = {{"global", {}}, {"tran1", {}}, {"Global", {}}, {"ac1", {}}};
    {
        TcvInterfaceWrapper wrapper(nullptr, fake.Table());
        std::vector<std::string> groups{"stale"};
        wrapper.ListGroups(groups);
        EXPECT_TRUE(groups.empty()) << "not connected";
        ASSERT_TRUE(wrapper.Connect());
        EXPECT_FALSE(wrapper.Connect()) << "already connected";
        wrapper.ListGroups(groups);
        EXPECT_EQ(groups, (std::vector<std::string>{"tran1", "ac1"}));
        wrapper.Disconnect();
        // Disconnect closes the one connection, and destroying the wrapper closes the one opened
        // after it.
        EXPECT_EQ(fake.ConnectionsOpen, 0);
        ASSERT_TRUE(wrapper.Connect());
    }
    EXPECT_EQ(fake.ConnectionsOpen, 0) << "the wrapper disconnects when freed";
    // A failing open, or a null table, makes Connect return false.
    fake.OpenResult = srd::kConnectionClosed;
    TcvInterfaceWrapper wrapper(nullptr, fake.Table());
    EXPECT_FALSE(wrapper.Connect());
    EXPECT_FALSE(TcvInterfaceWrapper(nullptr, nullptr).Connect());
}

} // namespace
} // namespace corvane
