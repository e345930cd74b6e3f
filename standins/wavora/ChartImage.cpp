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
constexpr double kPlotRight = 690; // the legend lies to the right
constexpr double kTop = 50;
constexpr double kPanelHeight = 300;
constexpr double kPanelGap = 70;
constexpr double kBottom = 60;
constexpr double kNoValueDb = -400; // magnitude 0

struct TScale {
    double Minimum;
    double Maximum;
    bool Logarithmic;
};

double Position(const TScale& scale, double value, double from, double to) {
    const auto map = [&](double v) { return scale.Logarithmic ? std::log10(v) : v; };
    const double span = map(scale.Maximum) - map(scale.Minimum);
    return from + (map(value) - map(scale.Minimum)) / span * (to - from);
}

// Steps of 1, 2 or 5 times a power of ten, about six of them over the range.
std::vector<double> LinearTicks(TScale& scale) {
    const double rough = (scale.Maximum - scale.Minimum) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double norm = rough / magnitude;
    const double step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
    scale.Minimum = std::floor(scale.Minimum / step) * step;
    scale.Maximum = std::ceil(scale.Maximum / step) * step;
    // Counted, not summed: a step too small to change a large value must not loop for ever.
    const double count = std::round((scale.Maximum - scale.Minimum) / step);
    std::vector<double> ticks;
    for (int i = 0; std::isfinite(count) && i <= std::min(count, 20.0); ++i) {
        const double tick = scale.Minimum + i * step;
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

std::vector<double> DecadeTicks(TScale& scale) {
    const double first = std::floor(std::log10(scale.Minimum));
    const double last = std::max(std::ceil(std::log10(scale.Maximum)), first + 1);
    scale.Minimum = std::pow(10.0, first);
    scale.Maximum = std::pow(10.0, last);
    const double every = std::max(1.0, std::ceil((last - first) / 10));
    std::vector<double> ticks;
    for (double decade = first; decade <= last; decade += every) ticks.push_back(std::pow(10.0, decade));
    return ticks;
}

// Widens an empty or missing range so that it can be drawn.
TScale UsableRange(double minimum, double maximum, bool logarithmic) {
    if (!(minimum <= maximum)) return logarithmic ? TScale{1, 10, true} : TScale{-1, 1, false};
    if (minimum == maximum) {
        if (logarithmic) return {minimum / 10, maximum * 10, true};
        const double pad = minimum == 0 ? 1 : std::abs(minimum) / 10;
        return {minimum - pad, maximum + pad, false};
    }
    return {minimum, maximum, logarithmic};
}

enum class TQuantity { Real, MagnitudeDb, PhaseDegrees };

double YValue(const std::array<double, 4>& point, TQuantity quantity) {
    switch (quantity) {
    case TQuantity::Real:
        return point[2];
    case TQuantity::MagnitudeDb: {
        const double magnitude = std::hypot(point[2], point[3]);
        return magnitude > 0 ? 20 * std::log10(magnitude) : kNoValueDb;
    }
    case TQuantity::PhaseDegrees:
        return std::atan2(point[3], point[2]) * 180 / std::numbers::pi;
    }
    return 0;
}

struct TPanel {
    std::string Title;
    TQuantity Quantity;
    std::vector<const TWave*> Waves; // with their colour index
    std::vector<std::size_t> Colours;
};

// The points of one wave as pixel columns: per column the first, lowest, highest and last value, so that a
// million points draw as quickly as a thousand and no peak is lost.
std::vector<std::vector<std::pair<double, double>>> Decimate(const TWave& wave, TQuantity quantity,
                                                             const TScale& x) {
    std::vector<std::vector<std::pair<double, double>>> lines(1);
    struct TColumn {
        long Pixel;
        double First, Low, High, Last;
    };
    std::optional<TColumn> column;
    const auto flush = [&] {
        if (!column) return;
        const double px = static_cast<double>(column->Pixel);
        for (double y : {column->First, column->Low, column->High, column->Last})
            lines.back().emplace_back(px, y);
        column.reset();
    };
    for (const auto& point : wave.Points) {
        const double y = YValue(point, quantity);
        const bool drawable = std::isfinite(point[0]) && std::isfinite(y) && (!x.Logarithmic || point[0] > 0);
        if (!drawable) {
            flush();
            if (!lines.back().empty()) lines.emplace_back();
            continue;
        }
        const long pixel = std::lround(std::clamp(Position(x, point[0], kPlotLeft, kPlotRight), -1e6, 1e6));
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
        for (const auto& [x, y] : points) out_ << Number(x) << ',' << Number(y) << ' ';
        out_ << "\"/>\n";
    }
    std::string Finish() {
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    std::ostringstream out_;
};

std::string AxisTitle(std::string_view name, std::string_view unit) {
    std::string title(name);
    if (!unit.empty()) title.append(" (").append(unit).append(")");
    return title;
}

// The units of the waves, each once, in the order they come.
std::string UnitsOf(const std::vector<const TWave*>& waves) {
    std::vector<std::string_view> units;
    for (const TWave* wave : waves)
        if (!wave->Unit.empty() && std::find(units.begin(), units.end(), wave->Unit) == units.end())
            units.push_back(wave->Unit);
    std::string text;
    for (std::string_view unit : units) text.append(text.empty() ? "" : ", ").append(unit);
    return text;
}

void DrawPanel(TSvg& svg, const TPanel& panel, TScale x, double top, const std::string& xTitle) {
    const double bottom = top + kPanelHeight;
    // The y range of what is drawn, widened to whole ticks.
    std::vector<std::vector<std::vector<std::pair<double, double>>>> lines;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const TWave* wave : panel.Waves) {
        lines.push_back(Decimate(*wave, panel.Quantity, x));
        for (const auto& line : lines.back())
            for (const auto& point : line) {
                low = std::min(low, point.second);
                high = std::max(high, point.second);
            }
    }
    TScale y = UsableRange(low, high, false);
    const std::vector<double> yTicks = LinearTicks(y);
    const std::vector<double> xTicks = x.Logarithmic ? DecadeTicks(x) : LinearTicks(x);

    for (double tick : yTicks) {
        const double py = Position(y, tick, bottom, top);
        svg.Line(kPlotLeft, py, kPlotRight, py, "#e4e4e4");
        svg.Line(kPlotLeft - 5, py, kPlotLeft, py, "#000000");
        svg.Text(kPlotLeft - 8, py + 4, EngineeringText(tick), "end");
    }
    for (double tick : xTicks) {
        const double px = Position(x, tick, kPlotLeft, kPlotRight);
        svg.Line(px, top, px, bottom, "#e4e4e4");
        svg.Line(px, bottom, px, bottom + 5, "#000000");
        svg.Text(px, bottom + 18, EngineeringText(tick), "middle");
    }
    svg.Line(kPlotLeft, bottom, kPlotRight, bottom, "#000000");
    svg.Line(kPlotLeft, top, kPlotLeft, bottom, "#000000");
    svg.Text(kPlotLeft - 60, (top + bottom) / 2, panel.Title, "middle", 12, -90);
    svg.Text((kPlotLeft + kPlotRight) / 2, bottom + 38, xTitle, "middle");

    for (std::size_t w = 0; w < lines.size(); ++w)
        for (auto& line : lines[w]) {
            if (line.size() < 2) continue;
            for (auto& point : line) point.second = Position(y, point.second, bottom, top);
            svg.Polyline(line, WaveColour(panel.Colours[w]));
        }
}

} // namespace

std::string EngineeringText(double value) {
    static constexpr std::array<const char*, 10> kPrefixes = {"f", "p", "n", "u", "m",
                                                              "",  "k", "M", "G", "T"};
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : std::to_string(value);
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
    const auto channel = [&](double n) {
        const double k = std::fmod(n + hue / 30, 12);
        return 0.45 - 0.35 * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", static_cast<int>(channel(0) * 255),
                  static_cast<int>(channel(8) * 255), static_cast<int>(channel(4) * 255));
    return text.data();
}

std::string ChartSvg(const TChart& chart) {
    std::vector<const TWave*> visible;
    for (const auto& wave : chart.Waves)
        if (!wave->Hidden) visible.push_back(wave.Get());
    const bool ac = chart.XLogarithmic;

    std::vector<TPanel> panels;
    if (ac) {
        panels.push_back({"Magnitude (dB)", TQuantity::MagnitudeDb, {}, {}});
        if (std::any_of(visible.begin(), visible.end(), [](const TWave* w) { return w->Complex; }))
            panels.push_back({"Phase (degrees)", TQuantity::PhaseDegrees, {}, {}});
    } else {
        panels.push_back({AxisTitle("", UnitsOf(visible)), TQuantity::Real, {}, {}});
    }
    for (std::size_t i = 0; i < visible.size(); ++i)
        for (TPanel& panel : panels)
            if (panel.Quantity != TQuantity::PhaseDegrees || visible[i]->Complex) {
                panel.Waves.push_back(visible[i]);
                panel.Colours.push_back(i);
            }

    // The x range: the chart's own when it has one and the axis is linear, else that of the points.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const TWave* wave : visible)
        for (const auto& point : wave->Points)
            if (std::isfinite(point[0]) && (!ac || point[0] > 0)) {
                low = std::min(low, point[0]);
                high = std::max(high, point[0]);
            }
    if (!ac && chart.XMinimum < chart.XMaximum) {
        low = chart.XMinimum;
        high = chart.XMaximum;
    }
    const TScale x = UsableRange(low, high, ac);

    const double height =
        kTop + static_cast<double>(panels.size()) * (kPanelHeight + kPanelGap) - kPanelGap + kBottom;
    TSvg svg(kWidth, height);
    svg.Text(kWidth / 2, 28, chart.Title, "middle", 16);
    for (std::size_t p = 0; p < panels.size(); ++p)
        DrawPanel(svg, panels[p], x, kTop + static_cast<double>(p) * (kPanelHeight + kPanelGap),
                  AxisTitle(chart.XName, chart.XUnit));
    if (visible.empty())
        svg.Text((kPlotLeft + kPlotRight) / 2, kTop + kPanelHeight / 2, "(no visible waves)", "middle");
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const double y = kTop + 10 + static_cast<double>(i) * 20;
        svg.Line(kPlotRight + 20, y, kPlotRight + 44, y, WaveColour(i), 3);
        svg.Text(kPlotRight + 50, y + 4, AxisTitle(visible[i]->Name, visible[i]->Unit), "start");
    }
    return svg.Finish();
}

} // namespace corvane::standin
