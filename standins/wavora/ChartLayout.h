// What a chart shows, decided once for the chart image and the interactive page alike: the waves the user
// asked to plot for the chart's analysis in the order asked, one panel per unit (magnitude in dB and phase in
// degrees for complex waves over a logarithmic frequency axis), the passes of a nested sweep as curves of
// their own, and axis ranges that the ticks share with the data.
#pragma once

#include "standins/wavora/Wavora.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// The deck's own requests: graph lines in deck order and the outer source of a nested DC sweep.
struct TDeckPlots {
    struct TRequest {
        std::string Label;    // the wave's name in the document
        std::string Analysis; // "tran", "ac", "dc", ...; empty: every analysis
    };
    struct TSweep {
        std::string Source;
        std::vector<double> Values;
    };
    bool Known = false; // false: the deck was not found, every wave not hidden is shown
    std::vector<TRequest> Requests;
    std::optional<TSweep> OuterSweep;
};

// The plots of the netlist a document was made from; unknown when it cannot be read.
TDeckPlots ReadDeckPlots(const std::string& netlistPath);
// The netlist beside a document: DECK.net for DECK.sdf.
std::string NetlistOfDocument(const std::string& documentPath);

struct TScale {
    double Minimum = 0;
    double Maximum = 1;
    bool Logarithmic = false;
};

enum class TQuantity { Real, MagnitudeDb, PhaseDegrees };

double QuantityValue(const TPointStore::TPoint& point, TQuantity quantity);

// One curve: the points [Begin, End) of a wave, the whole wave or one pass of a nested sweep.
struct TCurve {
    const TWave* Wave = nullptr;
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::size_t Legend = 0; // index of its legend entry, which gives its colour
};

struct TPanel {
    std::string Title; // "Voltage (V)", "Magnitude (dB)", "Phase (degrees)"
    std::string Unit;  // of the values drawn: "V", "dB", "°"
    TQuantity Quantity = TQuantity::Real;
    std::vector<TCurve> Curves;
    TScale Y;
    std::vector<double> YTicks;
};

struct TChartLayout {
    std::string Title;         // the deck and the analysis
    std::string AnalysisTitle; // the chart's own title
    std::string Analysis;
    std::string XTitle;
    std::string XUnit;
    TScale X;
    std::vector<double> XTicks;
    std::vector<TPanel> Panels;
    std::vector<std::string> Legend; // in the order the user asked for the waves
};

// The analysis of a chart from its title: "tran", "ac", "dc", "pop", or empty.
std::string ChartAnalysis(std::string_view title);

TChartLayout LayoutChart(const TChart& chart, const TDeckPlots& plots, std::string_view deckName);

// Ticks at 1, 2 or 5 times a power of ten inside the range; a logarithmic range gets decades, with 2 and 5
// between them when it spans less than two.
std::vector<double> AxisTicks(const TScale& scale);

} // namespace corvane::standin
