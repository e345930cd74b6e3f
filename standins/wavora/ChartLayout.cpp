/*
 * Builds the layout a chart is drawn from. ReadDeckPlots reads the netlist beside a document for
 * its nested .DC outer sweep and its plot requests; LayoutChart uses them to choose the shown
 * waves, splits each into passes where x reverses, and makes one legend entry per pass, filed as
 * curves into panels by quantity and unit. Complex waves on a logarithmic x axis get a dB
 * magnitude panel and a shared phase panel, placed last. Each panel's y range is widened to whole
 * ticks; the x range spans every drawable point.
 */
#include "standins/wavora/ChartLayout.h"

#include "netlist/SpiceNumbers.h"
#include "platform/Files.h"
#include "results/WaveManager.h"
#include "standins/wavora/ChartImage.h"
#include "support/Text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

namespace corvane::standin {
namespace {

constexpr std::size_t kMostSweepValues = 10000;
constexpr int kMostTicks = 50;

// ".DC VCE 0 10 0.1 [SWEEP] VBE 0.6 0.8 0.05": the values of the second source, the outer loop.
std::optional<TDeckPlots::TSweep> OuterSweepOf(std::string_view line) {
    std::istringstream words{std::string(TrimControls(line))};
    std::vector<std::string> tokens;
    for (std::string token; words >> token;) tokens.push_back(token);
    // Dropping an optional SWEEP keyword puts the outer source at token 5, with its start, stop
    // and step at 6..8.
    if (tokens.size() > 5 && SameText(tokens[5], "sweep")) tokens.erase(tokens.begin() + 5);
    if (tokens.size() < 9 || !SameText(tokens[0], ".dc")) return std::nullopt;
    const double start = static_cast<double>(ParseSpiceNumber(tokens[6]));
    const double stop = static_cast<double>(ParseSpiceNumber(tokens[7]));
    const double step = static_cast<double>(ParseSpiceNumber(tokens[8]));
    // The epsilon keeps an inexact division from losing the last value: 0.6 to 0.8 by 0.05 divides
    // to about 4 and gives 5 values. A zero step, or one pointing away from stop, makes the count
    // non-finite or below 1, and no sweep is returned.
    const double count = std::floor((stop - start) / step + 1e-9) + 1;
    if (!std::isfinite(count) || count < 1 || count > kMostSweepValues) return std::nullopt;
    TDeckPlots::TSweep sweep{tokens[5], {}};
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        sweep.Values.push_back(start + static_cast<double>(i) * step);
    return sweep;
}

// The runs of a wave whose x keeps one direction: the passes of a nested sweep, or the whole wave.
std::vector<std::pair<std::size_t, std::size_t>> Passes(const TWave& wave) {
    const auto& x = wave.Points.XReal();
    std::vector<std::pair<std::size_t, std::size_t>> passes;
    std::size_t begin = 0;
    double direction = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double step = x[i] - x[i - 1];
        if (step == 0 || !std::isfinite(step)) continue;
        if (direction == 0) direction = step;
        // A step against the pass's first non-zero step ends it; the point after the reversal
        // starts the next pass, whose direction its own first step sets. x of 0,1,2,0,1,2 gives
        // [0,3) and [3,6). Zero and non-finite steps are ignored, and at least one pass always
        // results, [0,0) for an empty wave.
        if ((step > 0) != (direction > 0)) {
            passes.emplace_back(begin, i);
            begin = i;
            direction = 0;
        }
    }
    passes.emplace_back(begin, x.size());
    return passes;
}

std::string QuantityName(std::string_view unit) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"V", "Voltage"},      {"A", "Current"}, {"W", "Power"},
        {"Ohm", "Resistance"}, {"s", "Time"},    {"Hz", "Frequency"}};
    for (const auto& [symbol, name] : kNames)
        if (unit == symbol) return std::string(name) + " (" + std::string(unit) + ")";
    return unit.empty() ? "Value" : "Value (" + std::string(unit) + ")";
}

// About a sixth of the span, rounded to 1, 2, 5 or 10 times a power of ten: a span of 0.35 gives
// rough 0.058, norm 5.8 and step 0.05.
double NiceStep(double span) {
    const double rough = span / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double norm = rough / magnitude;
    return (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
}

// Widens an empty or missing range so that it can be drawn.
TScale UsableRange(double minimum, double maximum, bool logarithmic) {
    // NaN bounds, or the infinity/−infinity pair left when nothing was drawable, get -1..1, or
    // 1..10 on a log axis.
    if (!(minimum <= maximum)) return logarithmic ? TScale{1, 10, true} : TScale{-1, 1, false};
    // A single value is padded by a tenth of itself, or by 1 at zero (5 gives 4.5..5.5); on a log
    // axis by a decade either side.
    if (minimum == maximum) {
        if (logarithmic) return {minimum / 10, maximum * 10, true};
        const double pad = minimum == 0 ? 1 : std::abs(minimum) / 10;
        return {minimum - pad, maximum + pad, false};
    }
    return {minimum, maximum, logarithmic};
}

// A linear value range widened to whole ticks of the step AxisTicks takes for the widened range.
TScale NiceRange(double low, double high) {
    TScale scale = UsableRange(low, high, false);
    // Widening changes the span and so perhaps the step, hence up to four rounds until the range
    // stops moving: 0.3..9.5 gives step 2 and 0..10, whose span again gives step 2.
    for (int round = 0; round < 4; ++round) {
        const double step = NiceStep(scale.Maximum - scale.Minimum);
        if (!std::isfinite(step) || step <= 0) return scale;
        const TScale wider{std::floor(scale.Minimum / step) * step, std::ceil(scale.Maximum / step) * step,
                           false};
        if (wider.Minimum == scale.Minimum && wider.Maximum == scale.Maximum) break;
        scale = wider;
    }
    return scale;
}

bool Drawable(double x, double y, bool logarithmic) {
    return std::isfinite(x) && std::isfinite(y) && (!logarithmic || x > 0);
}

std::vector<const TWave*> ShownWaves(const TChart& chart, const TDeckPlots& plots,
                                     std::string_view analysis) {
    std::vector<const TWave*> shown;
    if (!plots.Known) {
        for (const auto& wave : chart.Waves)
            if (!wave->Hidden) shown.push_back(wave.Get());
        return shown;
    }
    // Only requested waves are shown, in request order, whatever their Hidden flag. A request with
    // an analysis is skipped when the chart's differs or is unknown. Each request takes the first
    // same-named wave not yet taken, so a label requested twice picks two such waves if there are
    // two.
    for (const TDeckPlots::TRequest& request : plots.Requests) {
        if (!request.Analysis.empty() && !SameText(request.Analysis, analysis)) continue;
        for (const auto& wave : chart.Waves)
            if (SameText(wave->Name, request.Label) &&
                std::find(shown.begin(), shown.end(), wave.Get()) == shown.end()) {
                shown.push_back(wave.Get());
                break;
            }
    }
    return shown;
}

// Panels are keyed by title: real waves share one per unit, magnitudes one per unit in dB ("dBV"),
// and every phase the single phase panel. The returned reference holds only until a later call
// adds a panel.
TPanel& PanelFor(std::vector<TPanel>& panels, TQuantity quantity, const std::string& waveUnit) {
    std::string title;
    std::string unit = waveUnit;
    switch (quantity) {
    case TQuantity::Real:
        title = QuantityName(waveUnit);
        break;
    case TQuantity::MagnitudeDb:
        unit = "dB" + waveUnit;
        title = "Magnitude (" + unit + ")";
        break;
    case TQuantity::PhaseDegrees:
        unit = "°";
        title = "Phase (degrees)";
        break;
    }
    const auto found =
        std::find_if(panels.begin(), panels.end(), [&](const TPanel& panel) { return panel.Title == title; });
    if (found != panels.end()) return *found;
    return panels.emplace_back(TPanel{title, unit, quantity, {}, {}, {}});
}

} // namespace

// Element 0 is x, elements 2 and 3 the real and imaginary parts; a magnitude of 0.1 gives -20 dB,
// and phase lies in -180..180 degrees.
double QuantityValue(const TPointStore::TPoint& point, TQuantity quantity) {
    switch (quantity) {
    case TQuantity::Real:
        return point[2];
    case TQuantity::MagnitudeDb:
        // A magnitude of 0 has no place on the axis: -infinity is left out like any value that is not finite.
        return 20 * std::log10(std::hypot(point[2], point[3]));
    case TQuantity::PhaseDegrees:
        return std::atan2(point[3], point[2]) * 180 / std::numbers::pi;
    }
    return 0;
}

std::string NetlistOfDocument(const std::string& documentPath) {
    return std::filesystem::path(documentPath).replace_extension(".net").string();
}

TDeckPlots ReadDeckPlots(const std::string& netlistPath) {
    TDeckPlots plots;
    std::ifstream file(platform::Utf8Path(netlistPath), std::ios::binary);
    // Known stays false when the netlist cannot be opened, and ShownWaves then shows every
    // unhidden wave.
    if (!file) return plots;
    plots.Known = true;
    for (std::string line; std::getline(file, line);)
        if (!plots.OuterSweep) plots.OuterSweep = OuterSweepOf(line);
    for (const TGraphLine& graph : ReadGraphLines(netlistPath))
        if (!graph.CurveLabel.empty())
            plots.Requests.push_back({graph.CurveLabel, LowerCase(graph.Analysis)});
    return plots;
}

std::string ChartAnalysis(std::string_view title) {
    static constexpr std::pair<std::string_view, std::string_view> kAnalyses[] = {
        {"transient", "tran"},   {"ac analysis", "ac"}, {"dc sweep", "dc"},
        {"pop analysis", "pop"}, {"noise", "noise"},    {"transfer function", "tf"}};
    for (const auto& [words, analysis] : kAnalyses)
        if (ContainsText(title, words)) return std::string(analysis);
    return {};
}

std::vector<double> AxisTicks(const TScale& scale) {
    std::vector<double> ticks;
    if (!(scale.Minimum < scale.Maximum) || !std::isfinite(scale.Maximum - scale.Minimum)) return ticks;
    const auto inside = [&](double tick) {
        const double slack = (scale.Maximum - scale.Minimum) * 1e-9;
        return tick >= scale.Minimum - slack && tick <= scale.Maximum + slack;
    };
    // Log ticks run over whole decades from the one at or below the minimum to the one at or above
    // the maximum. Fewer than two whole decades inside get 1, 2 and 5 each: 10..500 gives 10, 20,
    // 50, 100, 200, 500. Otherwise only 1 per decade, thinned so about ten remain: 1e-3..1e20
    // spans 23 decades and keeps every third.
    if (scale.Logarithmic) {
        const int first = static_cast<int>(std::floor(std::log10(scale.Minimum)));
        const int last = static_cast<int>(std::ceil(std::log10(scale.Maximum)));
        const int decadesInside = last - first - 1;
        const std::vector<double> mantissas =
            decadesInside < 2 ? std::vector<double>{1, 2, 5} : std::vector<double>{1};
        const int every = std::max(1, (last - first + 9) / 10);
        for (int decade = first; decade <= last; ++decade)
            if ((decade - first) % every == 0 || mantissas.size() > 1)
                for (double mantissa : mantissas)
                    if (const double tick = mantissa * std::pow(10.0, decade); inside(tick))
                        ticks.push_back(tick);
        return ticks;
    }
    const double step = NiceStep(scale.Maximum - scale.Minimum);
    const double first = std::ceil(scale.Minimum / step - 1e-9);
    // Counted, not summed: a step too small to change a large value must not loop for ever.
    for (int i = 0; i < kMostTicks; ++i) {
        const double tick = (first + i) * step;
        if (!inside(tick)) break;
        // A tick within a billionth of a step of zero is written as exact 0, so its label reads
        // "0".
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

TChartLayout LayoutChart(const TChart& chart, const TDeckPlots& plots, std::string_view deckName) {
    TChartLayout layout;
    layout.Analysis = ChartAnalysis(chart.Title);
    layout.AnalysisTitle = chart.Title;
    layout.Title = deckName.empty() ? chart.Title : std::string(deckName) + ": " + chart.Title;
    layout.XTitle = chart.XName.empty() ? "x" : chart.XName;
    layout.XUnit = chart.XUnit;
    const bool ac = chart.XLogarithmic;

    std::vector<TPanel> panels;
    for (const TWave* wave : ShownWaves(chart, plots, layout.Analysis)) {
        const auto passes = Passes(*wave);
        // Outer-sweep values label passes only when the counts agree; otherwise several passes are
        // numbered #1, #2, and a single pass keeps the bare name.
        const bool labelled = plots.OuterSweep && plots.OuterSweep->Values.size() == passes.size();
        for (std::size_t p = 0; p < passes.size(); ++p) {
            // The legend index is that of the entry about to be pushed, so colours match; an AC
            // complex wave's two curves share one entry.
            const TCurve curve{wave, passes[p].first, passes[p].second, layout.Legend.size()};
            std::string label = wave->Name;
            if (labelled)
                label += " " + plots.OuterSweep->Source + "=" + EngineeringText(plots.OuterSweep->Values[p]);
            else if (passes.size() > 1)
                label += " #" + std::to_string(p + 1);
            layout.Legend.push_back(label);
            if (ac && wave->Complex) {
                PanelFor(panels, TQuantity::MagnitudeDb, wave->Unit).Curves.push_back(curve);
                PanelFor(panels, TQuantity::PhaseDegrees, wave->Unit).Curves.push_back(curve);
            } else {
                PanelFor(panels, TQuantity::Real, wave->Unit).Curves.push_back(curve);
            }
        }
    }
    // The phase of every unit shares one panel, below the magnitudes.
    std::stable_partition(panels.begin(), panels.end(),
                          [](const TPanel& panel) { return panel.Quantity != TQuantity::PhaseDegrees; });

    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    // Each panel's y range is linear and covers only its own drawable values; a panel with none
    // gets -1..1. The shared x range gathers x from every drawable point of all panels.
    for (TPanel& panel : panels) {
        double yLow = std::numeric_limits<double>::infinity();
        double yHigh = -yLow;
        for (const TCurve& curve : panel.Curves)
            for (std::size_t i = curve.Begin; i < curve.End; ++i) {
                const auto point = curve.Wave->Points[i];
                const double y = QuantityValue(point, panel.Quantity);
                if (!Drawable(point[0], y, ac)) continue;
                low = std::min(low, point[0]);
                high = std::max(high, point[0]);
                yLow = std::min(yLow, y);
                yHigh = std::max(yHigh, y);
            }
        panel.Y = NiceRange(yLow, yHigh);
        panel.YTicks = AxisTicks(panel.Y);
    }
    // With no drawable point, the chart's own x bounds serve when they form a valid range for the
    // axis; otherwise UsableRange supplies its default.
    if (!(low <= high) && chart.XMinimum < chart.XMaximum && (!ac || chart.XMinimum > 0)) {
        low = chart.XMinimum;
        high = chart.XMaximum;
    }
    layout.X = UsableRange(low, high, ac);
    layout.XTicks = AxisTicks(layout.X);
    layout.Panels = std::move(panels);
    return layout;
}

} // namespace corvane::standin
