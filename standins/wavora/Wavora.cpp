#include "standins/wavora/Wavora.h"

#include "platform/Files.h"
#include "standins/wavora/ChartImage.h"
#include "standins/wavora/Utf8Text.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace corvane::standin {

std::vector<std::string>& ViewerLog() {
    static std::vector<std::string> log;
    return log;
}

HResult NotAvailable(std::string_view interfaceName, int method) {
    ViewerLog().push_back(std::string(interfaceName) + " method " + std::to_string(method) +
                          " is not available in this viewer");
    return kUnexpected;
}

HResult TWave::BeginPoints() {
    ++BeginCount;
    return kOk;
}

HResult TWave::AddPoint(double xReal, double xImaginary, double yReal, double yImaginary) {
    Points.push_back({xReal, xImaginary, yReal, yImaginary});
    return kOk;
}

HResult TChart::EndUpdate() {
    ++EndUpdateCount;
    return kOk;
}

HResult TChart::SetXAxis(const WideString& name, const WideString& unit, bool logarithmic, double minimum,
                         double maximum) {
    XName = WideToUtf8(name);
    XUnit = WideToUtf8(unit);
    XLogarithmic = logarithmic;
    XMinimum = minimum;
    XMaximum = maximum;
    return kOk;
}

HResult TChart::AddWave(const WideString& name, std::int32_t, bool hidden, std::int32_t, bool complex,
                        const WideString& unit, std::int32_t& index) {
    auto wave = Make<TWave>();
    wave->Name = WideToUtf8(name);
    wave->Unit = WideToUtf8(unit);
    wave->Hidden = hidden;
    wave->Complex = complex;
    index = static_cast<std::int32_t>(Waves.size());
    Waves.push_back(wave);
    return kOk;
}

HResult TChart::GetWave(std::int32_t index, IWavoraWave** wave) {
    return GiveItem(Waves, index, wave);
}

HResult TChartCollection::SelectGroup(std::int32_t, const WideString& groupName) {
    SelectedGroups.push_back(WideToUtf8(groupName));
    return kOk;
}

HResult TChartCollection::CreateChart(const WideString& title, std::int32_t, std::int32_t, std::int32_t,
                                      IWavoraChart** chart) {
    if (!chart) return kUnexpected;
    auto created = Make<TChart>(WideToUtf8(title));
    Charts.push_back(created);
    return Give(created, chart);
}

HResult TChartCollection::AddChart(IWavoraChart* chart) {
    if (!chart) return kUnexpected;
    ++AddedCharts;
    return kOk;
}

namespace {

// The documents open in the viewer, the current one last.
std::vector<ComPtr<TChartCollection>>& OpenDocuments() {
    static std::vector<ComPtr<TChartCollection>> documents;
    return documents;
}

// Shortest text that reads back as the same value; JSON has no NaN or infinity.
void AppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> text{};
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
}

std::string_view Boolean(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::vector<std::string> TChartCollection::Save() const {
    platform::WriteNewFile(Path, ChartCollectionJson(*this));
    std::vector<std::string> images;
    for (std::size_t n = 0; n < Charts.size(); ++n) {
        images.push_back(Path + "." + std::to_string(n + 1) + ".svg");
        platform::WriteNewFile(images.back(), ChartSvg(*Charts[n].Get()));
    }
    return images;
}

ComPtr<TChartCollection> OpenChartCollection(const std::string& path) {
    auto& documents = OpenDocuments();
    const auto open = std::find_if(documents.begin(), documents.end(),
                                   [&](const auto& document) { return SameText(document->Path, path); });
    ComPtr<TChartCollection> document = open == documents.end() ? Make<TChartCollection>(path) : *open;
    if (open != documents.end()) documents.erase(open);
    documents.push_back(document);
    return document;
}

void CloseChartCollection(const TChartCollection& collection) {
    std::erase_if(OpenDocuments(), [&](const auto& document) { return document.Get() == &collection; });
}

std::string ChartCollectionJson(const TChartCollection& collection) {
    std::string out = "{\"charts\": [";
    for (std::size_t c = 0; c < collection.Charts.size(); ++c) {
        const TChart& chart = *collection.Charts[c].Get();
        out += c ? ",\n  " : "\n  ";
        out += "{\"title\": " + JsonString(chart.Title) + ", \"x\": {\"name\": " + JsonString(chart.XName) +
               ", \"unit\": " + JsonString(chart.XUnit) +
               ", \"log\": " + std::string(Boolean(chart.XLogarithmic)) + ", \"min\": ";
        AppendNumber(out, chart.XMinimum);
        out += ", \"max\": ";
        AppendNumber(out, chart.XMaximum);
        out += "},\n   \"waves\": [";
        for (std::size_t w = 0; w < chart.Waves.size(); ++w) {
            const TWave& wave = *chart.Waves[w].Get();
            out += w ? ",\n     " : "\n     ";
            out += "{\"name\": " + JsonString(wave.Name) + ", \"unit\": " + JsonString(wave.Unit) +
                   ", \"hidden\": " + std::string(Boolean(wave.Hidden)) +
                   ", \"complex\": " + std::string(Boolean(wave.Complex)) + ", \"points\": [";
            for (std::size_t p = 0; p < wave.Points.size(); ++p) {
                out += p ? ", [" : "[";
                for (std::size_t v = 0; v < 4; ++v) {
                    if (v) out += ", ";
                    AppendNumber(out, wave.Points[p][v]);
                }
                out += ']';
            }
            out += "]}";
        }
        out += "]}";
    }
    return out + "]}\n";
}

} // namespace corvane::standin

using corvane::IWavoraChartCollection;
using corvane::standin::OpenDocuments;

void WavoraAPI_GetChartCollectionByFilename(IWavoraChartCollection** collection, const char* path) {
    if (!collection) return;
    *collection = nullptr;
    if (!path) return;
    for (const auto& document : OpenDocuments())
        if (corvane::SameText(document->Path, path)) {
            corvane::standin::Give(document, collection);
            return;
        }
}

void WavoraAPI_GetCurrentChartCollection(IWavoraChartCollection** collection) {
    if (!collection) return;
    *collection = nullptr;
    if (!OpenDocuments().empty()) corvane::standin::Give(OpenDocuments().back(), collection);
}
