/*
 * Checks how a results chart is turned into a drawable layout. AxisTicks picks tick values from a
 * scale, and ChartAnalysis names the analysis from a chart title. LayoutChart combines a TChart
 * with TDeckPlots into a title, a legend, panels and shared axes. The waves are built in memory
 * with AddWave. TDeckPlots either comes from ReadDeckPlots on a netlist or is filled by hand; its
 * Known flag and Requests decide which waves are drawn and in what order, and OuterSweep labels
 * the passes of a nested sweep.
 */
#include "standins/wavora/ChartLayout.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace corvane::standin {
namespace {

// Appends the wave to chart.Waves and returns the same pointer, so the caller can fill in points
// afterwards.
ComPtr<TWave> AddWave(TChart& chart, std::string name, std::string unit, bool complex = false) {
    auto wave = Make<TWave>();
    wave->Name = std::move(name);
    wave->Unit = std::move(unit);
    wave->Complex = complex;
    chart.Waves.push_back(wave);
    return wave;
}

// Collects the titles in panel order, so a test can compare the whole sequence at once.
std::vector<std::string> PanelTitles(const TChartLayout& layout) {
    std::vector<std::string> titles;
    for (const TPanel& panel : layout.Panels) titles.push_back(panel.Title);
    return titles;
}

// A scale to pass to AxisTicks, with the exact ticks expected from it.
struct TTickCase {
    TScale Scale;
    std::vector<double> Ticks;
};

// In the linear cases the step is 50e-6 and 0.2, and every tick stays inside the range. In the log
// cases the ticks fall on decades, and from 150 to 2000 on 200, 500, 1000 and 2000. A minimum
// above the maximum gives no ticks.
TEST(AxisTicks, LieInsideTheRangeTheDataUse) {
    const TTickCase cases[] = {
        {{0, 300e-6, false}, {0, 50e-6, 100e-6, 150e-6, 200e-6, 250e-6, 300e-6}},
        {{-0.3, 1.1, false}, {-0.2, 0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {{100, 1e5, true}, {100, 1e3, 1e4, 1e5}},
        {{10, 1e7, true}, {10, 100, 1e3, 1e4, 1e5, 1e6, 1e7}},
        {{150, 2000, true}, {200, 500, 1000, 2000}},
        {{1, 0, false}, {}},
    };
    for (const TTickCase& c : cases) {
        const std::vector<double> ticks = AxisTicks(c.Scale);
        ASSERT_EQ(ticks.size(), c.Ticks.size()) << c.Scale.Minimum << " " << c.Scale.Maximum;
        // The tolerance is relative, so a zero tick must match exactly: abs(0)*1e-9 is 0.
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.Ticks[i], std::abs(c.Ticks[i]) * 1e-9);
    }
    // A step too small to change the values still ends.
    EXPECT_LE(AxisTicks({1e300, std::nextafter(1e300, 2e300), false}).size(), 50u);
}

TEST(ChartAnalysis, ComesFromTheChartTitle) {
    // Both spellings of the transient title map to tran, and a group name that is not a title maps
    // to nothing.
    EXPECT_EQ(ChartAnalysis("Corvane Transient Analysis"), "tran");
    EXPECT_EQ(ChartAnalysis("Quellin Transient Anaysis"), "tran");
    EXPECT_EQ(ChartAnalysis("Corvane AC Analysis"), "ac");
    EXPECT_EQ(ChartAnalysis("Corvane DC Sweep"), "dc");
    EXPECT_EQ(ChartAnalysis("op1"), "");
}

// The AC chart of a sweep from 100 Hz to 100 kHz with a voltage, a current and a wave of another analysis.
class AcLayout : public ::testing::Test {
protected:
    // Frequencies step by 10^0.05, twenty points a decade, from 100 to 1e5. The 1.0001 slack keeps
    // the last point despite rounding. Each point holds f, 0, then the real and imaginary parts of
    // 1/(1+jw) with w=f/1e3.
    AcLayout() {
        chart_->XName = "frequency";
        chart_->XUnit = "Hz";
        chart_->XLogarithmic = true;
        chart_->XMaximum = 1e5; // the range the plug-in sets includes 0
        for (const auto& [name, unit] : {std::pair{"out", "V"}, {"R2[i]", "A"}, {"in", "V"}, {"mid", "V"}}) {
            auto wave = AddWave(*chart_.Get(), name, unit, true);
            for (double f = 100; f <= 1e5 * 1.0001; f *= std::pow(10.0, 0.05)) {
                const double w = f / 1e3;
                wave->Points.push_back({f, 0, 1 / (1 + w * w), -w / (1 + w * w)});
            }
        }
        // in is requested only for tran, so the AC legend should hold mid, R2[i] and out in the
        // order they are asked for.
        plots_.Known = true;
        plots_.Requests = {{"in", "tran"}, {"out", "tran"}, {"mid", "ac"}, {"R2[i]", "ac"}, {"out", "ac"}};
    }

    // The title makes ChartAnalysis return ac, which selects the ac requests.
    ComPtr<TChart> chart_ = Make<TChart>("Corvane AC Analysis");
    TDeckPlots plots_;
};

// The chart's range starts at 0, but the log axis starts at the first data point, 100. The ticks
// are then the decades 100, 1e3, 1e4 and 1e5.
TEST_F(AcLayout, SharesOneLogRangeBetweenTicksAndData) {
    const TChartLayout layout = LayoutChart(*chart_.Get(), plots_, "rc-filter-ac");
    EXPECT_EQ(layout.Title, "rc-filter-ac: Corvane AC Analysis");
    EXPECT_TRUE(layout.X.Logarithmic);
    EXPECT_NEAR(layout.X.Minimum, 100, 1e-9);
    EXPECT_NEAR(layout.X.Maximum, 1e5, 1e-6);
    ASSERT_EQ(layout.XTicks.size(), 4u);
    EXPECT_NEAR(layout.XTicks.front(), 100, 1e-9);
    EXPECT_NEAR(layout.XTicks.back(), 1e5, 1e-6);
}

// At w=0.1 the phase is atan(-0.1), about -5.7 degrees. At w=100 it is about -89.4 degrees and the
// magnitude is about 0.01, or -40 dB. Those values drive the range checks below.
TEST_F(AcLayout, GivesMagnitudePerUnitAndOnePhasePanelInTheOrderAsked) {
    const TChartLayout layout = LayoutChart(*chart_.Get(), plots_, "deck");
    EXPECT_EQ(layout.Legend, (std::vector<std::string>{"mid", "R2[i]", "out"})) << "in is drawn in tran only";
    EXPECT_EQ(PanelTitles(layout),
              (std::vector<std::string>{"Magnitude (dBV)", "Magnitude (dBA)", "Phase (degrees)"}));
    const TPanel& phase = layout.Panels[2];
    EXPECT_EQ(phase.Curves.size(), 3u);
    EXPECT_EQ(phase.Unit, "°");
    // -90 degrees at the top of the sweep; the range is widened to whole ticks, which lie inside it.
    EXPECT_LE(phase.Y.Minimum, -84.0);
    EXPECT_GE(phase.Y.Maximum, -5.0);
    EXPECT_EQ(phase.YTicks.front(), phase.Y.Minimum);
    EXPECT_EQ(phase.YTicks.back(), phase.Y.Maximum);
    const TPanel& volts = layout.Panels[0];
    EXPECT_LE(volts.Y.Minimum, -40.0);
    EXPECT_GE(volts.Y.Maximum, 0.0);
    EXPECT_LT(volts.Y.Maximum, 10.0);
}

// With default plots, which are not Known, every wave that is not hidden is shown in the chart's
// order. An empty deck name leaves the chart title without a prefix.
TEST_F(AcLayout, WithoutTheDeckShowsTheWavesNotHidden) {
    chart_->Waves[2]->Hidden = true;
    const TChartLayout layout = LayoutChart(*chart_.Get(), TDeckPlots{}, "");
    EXPECT_EQ(layout.Title, "Corvane AC Analysis");
    EXPECT_EQ(layout.Legend, (std::vector<std::string>{"out", "R2[i]", "mid"}));
}

// Without requests all four waves are drawn, one panel per unit in the order the units first
// appear. V holds out and in, A holds the current, and the unitless wave goes under Value.
TEST(ChartLayout, TransientWavesGetOnePanelPerUnit) {
    auto chart = Make<TChart>("Corvane Transient Analysis");
    chart->XName = "time";
    chart->XUnit = "s";
    for (const auto& [name, unit] : {std::pair{"out", "V"}, {"R1[i]", "A"}, {"in", "V"}, {"P", ""}}) {
        auto wave = AddWave(*chart.Get(), name, unit);
        for (int i = 0; i <= 300; ++i)
            wave->Points.push_back({i * 1e-6, 0, unit[0] == 'A' ? i * 1e-5 : i * 0.01, 0});
    }
    const TChartLayout layout = LayoutChart(*chart.Get(), TDeckPlots{}, "rc");
    EXPECT_EQ(PanelTitles(layout), (std::vector<std::string>{"Voltage (V)", "Current (A)", "Value"}));
    EXPECT_EQ(layout.Panels[0].Curves.size(), 2u);
    EXPECT_EQ(layout.X.Minimum, 0);
    EXPECT_NEAR(layout.X.Maximum, 300e-6, 1e-15);
    EXPECT_NEAR(layout.XTicks.back(), 300e-6, 1e-15);
    EXPECT_NEAR(layout.Panels[1].Y.Maximum, 3e-3, 1e-12) << "the current keeps its own scale";
}

TEST(ChartLayout, NestedSweepsGiveOneCurvePerOuterValue) {
    auto chart = Make<TChart>("Corvane DC Sweep");
    chart->XName = "v-sweep";
    chart->XUnit = "V";
    auto current = AddWave(*chart.Get(), "Q1[ic]", "A");
    // Three passes of 101 points are stored one after another, and x restarts at 0 for each pass.
    for (int outer = 0; outer < 3; ++outer)
        for (int i = 0; i <= 100; ++i)
            current->Points.push_back({i * 0.1, 0, (outer + 1) * 1e-3 * (1 - std::exp(-i * 0.1)), 0});
    // A missing file gives plots that are not Known; the outer sweep is then set by hand.
    TDeckPlots plots = ReadDeckPlots("/nonexistent/deck.net");
    EXPECT_FALSE(plots.Known);
    plots.OuterSweep = TDeckPlots::TSweep{"VBE", {0.6, 0.65, 0.7}};
    TChartLayout layout = LayoutChart(*chart.Get(), plots, "bjt-sweep");
    EXPECT_EQ(layout.Legend,
              (std::vector<std::string>{"Q1[ic] VBE=600m", "Q1[ic] VBE=650m", "Q1[ic] VBE=700m"}));
    ASSERT_EQ(layout.Panels.size(), 1u);
    ASSERT_EQ(layout.Panels[0].Curves.size(), 3u);
    // Begin and End are point indices, End one past the last point, so the second pass covers
    // indices 101 to 201.
    EXPECT_EQ(layout.Panels[0].Curves[1].Begin, 101u);
    EXPECT_EQ(layout.Panels[0].Curves[1].End, 202u);
    EXPECT_NEAR(layout.X.Maximum, 10, 1e-12) << "not the sum of the passes";
    // With two values for three passes, the labels fall back to pass numbers.
    plots.OuterSweep->Values.pop_back();
    layout = LayoutChart(*chart.Get(), plots, "bjt-sweep");
    EXPECT_EQ(layout.Legend.back(), "Q1[ic] #3") << "numbered when the deck's values do not fit";
}

TEST(ReadDeckPlots, ReadsGraphLinesAndTheOuterSweepOfTheNetlist) {
    ::corvane::testing::ScratchDirectory scratch;
    const std::string path = scratch.File("bjt.net");
    // The sweep from 0.6 to 0.8 in steps of 0.05 gives five values. Both *GRAPH and .GRAPH lines
    // are read, the analysis name is lowercased, and the line after .END is ignored, which leaves
    // two requests.
    std::ofstream(path) << "* title\r\n.DC VCE 0 10 0.1 SWEEP VBE 0.6 0.8 0.05\r\n"
                           "*GRAPH V(2) analysis=\"dc\" curveLabel=\"collector\" xLog=\"auto\"\r\n"
                           ".GRAPH Q1#IC analysis=\"DC\" curveLabel=\"Q1[ic]\"\r\n.END\r\n"
                           ".GRAPH late curveLabel=\"late\"\r\n";
    const TDeckPlots plots = ReadDeckPlots(path);
    EXPECT_TRUE(plots.Known);
    ASSERT_EQ(plots.Requests.size(), 2u);
    EXPECT_EQ(plots.Requests[0].Label, "collector");
    EXPECT_EQ(plots.Requests[1].Analysis, "dc");
    ASSERT_TRUE(plots.OuterSweep);
    EXPECT_EQ(plots.OuterSweep->Source, "VBE");
    ASSERT_EQ(plots.OuterSweep->Values.size(), 5u);
    EXPECT_NEAR(plots.OuterSweep->Values[4], 0.8, 1e-12);
    // The netlist path is the document path with its extension changed to .net.
    EXPECT_EQ(NetlistOfDocument("/a/b/deck.sdf"), "/a/b/deck.net");
}

} // namespace
} // namespace corvane::standin
