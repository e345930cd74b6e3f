/*
 * Turns a TChartLayout into the text of an SVG image 900 units wide. ChartSvg sizes the canvas,
 * writes the title, stacks one DrawPanel per panel and draws the legend to the right of the plots.
 * DrawPanel draws grid, ticks and axis titles through TSvg, then passes each curve to Decimate,
 * which reduces its points to pixel columns with y still in data units; DrawPanel maps y to pixels
 * with Position. A curve is coloured by WaveColour of its legend index, so every line matches its
 * legend entry.
 */
#include "standins/wavora/ChartImage.h"

#include "standins/wavora/Utf8Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>

namespace corvane::standin {
namespace {

constexpr double kWidth = 900;
constexpr double kPlotLeft = 90;
constexpr double kPlotRight = 650; // the legend lies to the right
constexpr double kTop = 50;
constexpr double kPanelHeight = 260;
constexpr double kPanelGap = 70;
constexpr double kBottom = 60;
constexpr double kLegendRow = 20;

double Position(const TScale& scale, double value, double from, double to) {
    const auto map = [&](double v) { return scale.Logarithmic ? std::log10(v) : v; };
    const double span = map(scale.Maximum) - map(scale.Minimum);
    return from + (map(value) - map(scale.Minimum)) / span * (to - from);
}

using TPolyline = std::vector<std::pair<double, double>>;

// The points of one curve as pixel columns: per column the first, lowest, highest and last value, so that a
// million points draw as quickly as a thousand and no peak is lost. Values that cannot be drawn break the
// line.
std::vector<TPolyline> Decimate(const TCurve& curve, TQuantity quantity, const TScale& x) {
    // An undrawable point opens a new polyline only when the current one already holds points, so
    // a run of bad points leaves no empty lines between.
    std::vector<TPolyline> lines(1);
    struct TColumn {
        long Pixel;
        double First, Low, High, Last;
    };
    std::optional<TColumn> column;
    // Emits the pending column as four points sharing its pixel x; DrawPanel converts their y to
    // pixels later.
    const auto flush = [&] {
        if (!column) return;
        const double px = static_cast<double>(column->Pixel);
        for (double y : {column->First, column->Low, column->High, column->Last})
            lines.back().emplace_back(px, y);
        column.reset();
    };
    for (std::size_t i = curve.Begin; i < curve.End; ++i) {
        const auto point = curve.Wave->Points[i];
        const double y = QuantityValue(point, quantity);
        // Same test as Drawable in the layout, so the ranges computed there cover exactly the
        // points drawn here.
        const bool drawable = std::isfinite(point[0]) && std::isfinite(y) && (!x.Logarithmic || point[0] > 0);
        if (!drawable) {
            flush();
            if (!lines.back().empty()) lines.emplace_back();
            continue;
        }
        // Clamping to ±1e6 before rounding keeps a point far outside the x scale within a long;
        // such points land off the canvas.
        const long pixel = std::lround(std::clamp(Position(x, point[0], kPlotLeft, kPlotRight), -1e6, 1e6));
        // Only consecutive points merge: if x later returns to an earlier pixel, that pixel gets a
        // second column.
        if (column && column->Pixel != pixel) flush();
        if (!column) {
            column = TColumn{pixel, y, y, y, y};
        } else {
            column->Low = std::min(column->Low, y);
            column->High = std::max(column->High, y);
            column->Last = y;
        }
    }
    flush();
    return lines;
}

std::string Number(double value) {
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
    return std::string(text.data(), end.ptr);
}

// Accumulates the document as text: the constructor writes the root element and a white
// background, each drawing call appends one element, and Finish closes the root and returns the
// text, so it is called once, last.
class TSvg {
public:
    TSvg(double width, double height) {
        out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(width) << "\" height=\""
             << Number(height) << "\" viewBox=\"0 0 " << Number(width) << ' ' << Number(height)
             << "\" font-family=\"DejaVu Sans, sans-serif\">\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    }
    void Line(double x1, double y1, double x2, double y2, std::string_view colour, double width = 1) {
        out_ << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2)
             << "\" y2=\"" << Number(y2) << "\" stroke=\"" << colour << "\" stroke-width=\"" << Number(width)
             << "\"/>\n";
    }
    void Text(double x, double y, std::string_view text, std::string_view anchor, int size = 12,
              double rotate = 0) {
        out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" font-size=\"" << size
             << "\" text-anchor=\"" << anchor << "\"";
        if (rotate != 0)
            out_ << " transform=\"rotate(" << Number(rotate) << ' ' << Number(x) << ' ' << Number(y) << ")\"";
        out_ << '>' << XmlText(text) << "</text>\n";
    }
    void Polyline(const std::vector<std::pair<double, double>>& points, std::string_view colour) {
        out_ << "<polyline fill=\"none\" stroke=\"" << colour
             << "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"";
        // A column's first, lowest, highest and last value often fall on one pixel: each is drawn once.
        std::string previous;
        // Points are compared after formatting and only with their predecessor, so neighbours that
        // differ by less than the one-decimal rounding also collapse.
        for (const auto& [x, y] : points) {
            std::string point = Number(x) + ',' + Number(y);
            if (point != previous) out_ << point << ' ';
            previous = std::move(point);
        }
        out_ << "\"/>\n";
    }
    std::string Finish() {
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    std::ostringstream out_;
};

// "Time" and "s" give "Time (s)"; an empty unit leaves the name alone.
std::string AxisTitle(std::string_view name, std::string_view unit) {
    std::string title(name);
    if (!unit.empty()) title.append(" (").append(unit).append(")");
    return title;
}

void DrawPanel(TSvg& svg, const TPanel& panel, const TChartLayout& layout, double top) {
    const double bottom = top + kPanelHeight;
    for (double tick : panel.YTicks) {
        const double py = Position(panel.Y, tick, bottom, top);
        svg.Line(kPlotLeft, py, kPlotRight, py, "#e4e4e4");
        svg.Line(kPlotLeft - 5, py, kPlotLeft, py, "#000000");
        svg.Text(kPlotLeft - 8, py + 4, EngineeringText(tick), "end");
    }
    for (double tick : layout.XTicks) {
        const double px = Position(layout.X, tick, kPlotLeft, kPlotRight);
        svg.Line(px, top, px, bottom, "#e4e4e4");
        svg.Line(px, bottom, px, bottom + 5, "#000000");
        svg.Text(px, bottom + 18, EngineeringText(tick), "middle");
    }
    svg.Line(kPlotLeft, bottom, kPlotRight, bottom, "#000000");
    svg.Line(kPlotLeft, top, kPlotLeft, bottom, "#000000");
    svg.Text(kPlotLeft - 60, (top + bottom) / 2, panel.Title, "middle", 12, -90);
    svg.Text((kPlotLeft + kPlotRight) / 2, bottom + 38, AxisTitle(layout.XTitle, layout.XUnit), "middle");

    // A polyline of one point draws nothing and is skipped; the colour index is the curve's legend
    // index, the one ChartSvg gives that legend line.
    for (const TCurve& curve : panel.Curves)
        for (TPolyline& line : Decimate(curve, panel.Quantity, layout.X)) {
            if (line.size() < 2) continue;
            for (auto& point : line) point.second = Position(panel.Y, point.second, bottom, top);
            svg.Polyline(line, WaveColour(curve.Legend));
        }
}

} // namespace

std::string EngineeringText(double value) {
    static constexpr std::array<const char*, 10> kPrefixes = {"f", "p", "n", "u", "m",
                                                              "",  "k", "M", "G", "T"};
    // Infinities and NaN go through std::to_string and get no prefix.
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : std::to_string(value);
    // The exponent is the multiple of three at or below the value's decade: 0.0025 has log10 -2.6,
    // giving -3, mantissa 2.5 and "2.5m". Outside femto..tera the clamp leaves the mantissa below
    // 1 or above 999.
    int exponent = static_cast<int>(std::floor(std::log10(std::abs(value)) / 3)) * 3;
    exponent = std::clamp(exponent, -15, 12);
    double mantissa = value / std::pow(10.0, exponent);
    // Three significant digits; 999.96 becomes 1 of the next prefix.
    const double digits = std::pow(10.0, 2 - std::floor(std::log10(std::abs(mantissa))));
    mantissa = std::round(mantissa * digits) / digits;
    if (std::abs(mantissa) >= 1000 && exponent < 12) {
        mantissa /= 1000;
        exponent += 3;
    }
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), mantissa, std::chars_format::general, 3);
    return std::string(text.data(), end.ptr) + kPrefixes[static_cast<std::size_t>((exponent + 15) / 3)];
}

std::string WaveColour(std::size_t visibleIndex) {
    static constexpr std::array<const char*, 10> kPalette = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                             "#9467bd", "#8c564b", "#e377c2", "#17becf",
                                                             "#bcbd22", "#7f7f7f"};
    if (visibleIndex < kPalette.size()) return kPalette[visibleIndex];
    // Further waves walk round the colour circle by the golden angle.
    const double hue = std::fmod(static_cast<double>(visibleIndex) * 137.508, 360.0);
    // HSL-to-RGB with lightness 0.45 and amplitude 0.35: each channel lies in 0.10..0.80, so every
    // hex field has two digits and "#rrggbb" fits the eight-byte buffer with its terminator; n of
    // 0, 8 and 4 give red, green and blue.
    const auto channel = [&](double n) {
        const double k = std::fmod(n + hue / 30, 12);
        return 0.45 - 0.35 * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", static_cast<int>(channel(0) * 255),
                  static_cast<int>(channel(8) * 255), static_cast<int>(channel(4) * 255));
    return text.data();
}

std::string ChartSvg(const TChartLayout& layout) {
    // One panel's height is reserved even with no panels, so the "no visible waves" note has room.
    // The canvas takes the taller of panel stack and legend: two panels need 50 + 2·330 − 70 + 60
    // = 700, a 30-entry legend 50 + 600 + 60 = 710, so that chart is 710 tall.
    const double panels = static_cast<double>(std::max<std::size_t>(layout.Panels.size(), 1));
    const double legend = kTop + static_cast<double>(layout.Legend.size()) * kLegendRow + kBottom;
    const double height = std::max(kTop + panels * (kPanelHeight + kPanelGap) - kPanelGap + kBottom, legend);
    TSvg svg(kWidth, height);
    svg.Text(kWidth / 2, 28, layout.Title, "middle", 16);
    for (std::size_t p = 0; p < layout.Panels.size(); ++p)
        DrawPanel(svg, layout.Panels[p], layout, kTop + static_cast<double>(p) * (kPanelHeight + kPanelGap));
    if (layout.Legend.empty())
        svg.Text((kPlotLeft + kPlotRight) / 2, kTop + kPanelHeight / 2, "(no visible waves)", "middle");
    for (std::size_t i = 0; i < layout.Legend.size(); ++i) {
        const double y = kTop + 10 + static_cast<double>(i) * kLegendRow;
        svg.Line(kPlotRight + 20, y, kPlotRight + 44, y, WaveColour(i), 3);
        svg.Text(kPlotRight + 50, y + 4, layout.Legend[i], "start");
    }
    return svg.Finish();
}

} // namespace corvane::standin
