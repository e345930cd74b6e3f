/*
 * Implements the chart objects that receive simulation results, and the list of open documents. A
 * TChartCollection creates TChart objects and each chart creates TWave objects, all sharing the
 * document's loading counter, so the point limit and progress cover the whole document. Save
 * writes the JSON document, one SVG per chart and the viewer page, and renames them into place
 * only after all are complete. The two exported functions look documents up in the open list,
 * where the current one is last.
 */
#include "standins/wavora/Wavora.h"

#include "platform/Files.h"
#include "standins/wavora/ChartImage.h"
#include "standins/wavora/DocumentFiles.h"
#include "standins/wavora/Utf8Text.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

namespace corvane::standin {

std::vector<std::string>& ViewerLog() {
    static std::vector<std::string> log;
    return log;
}

// Records the call in ViewerLog, which lasts for the whole process, and answers kUnexpected.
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
    // A wave without a loading counter takes points without limit; once the counter refuses, the
    // point is dropped and the caller gets kUnexpected.
    if (Loading && !Loading->AddPoint()) return kUnexpected;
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
    wave->Loading = Loading;
    // The index is the wave's position taken before the push, so the first wave gets 0.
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
    // LoadingStarts runs only for a document's first chart; a null out pointer is refused before
    // it.
    if (Charts.empty() && LoadSettings().LoadingStarts) LoadSettings().LoadingStarts();
    auto created = Make<TChart>(WideToUtf8(title));
    created->Loading = Loading;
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

// The time the results are saved, right after the run, as the date of the simulation.
std::string SimulationDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

std::vector<std::string> TChartCollection::Save(const TCancelCheck& cancelled) const {
    Loading->Finish();
    std::size_t total = 0;
    for (const auto& chart : Charts)
        for (const auto& wave : chart->Waves) total += wave->Points.size();
    std::vector<std::unique_ptr<TOutput>> outputs;
    outputs.push_back(std::make_unique<TOutput>(Path, cancelled));
    {
        // The bar lives only for the JSON pass, so its line is cleared before the images and the
        // page are made.
        TProgressBar bar("Saving results", total);
        WriteDocumentJson(*outputs.back(), *this, [&](std::size_t points) { bar.Update(points); });
    }
    const TDeckPlots plots = ReadDeckPlots(NetlistOfDocument(Path));
    const std::string deck = std::filesystem::path(Path).stem().string();
    std::vector<TChartLayout> layouts;
    std::vector<std::string> images;
    for (std::size_t n = 0; n < Charts.size(); ++n) {
        layouts.push_back(LayoutChart(*Charts[n].Get(), plots, deck));
        // Images are numbered from 1 after the full document path: "/r/deck.sdf" with two charts
        // gives "/r/deck.sdf.1.svg" and "/r/deck.sdf.2.svg".
        images.push_back(Path + "." + std::to_string(n + 1) + ".svg");
        outputs.push_back(std::make_unique<TOutput>(images.back(), cancelled));
        outputs.back()->Append(ChartSvg(layouts.back()));
    }
    outputs.push_back(std::make_unique<TOutput>(ViewerPagePath(Path), cancelled));
    WriteViewerPage(*outputs.back(), layouts, deck, SimulationDate());
    // Every file is complete before any takes its name: a stopped save leaves the earlier state.
    for (const auto& output : outputs) output->Finish();
    // Any exception before this loop, a cancellation included, destroys every output and so
    // unlinks all the temporary files.
    for (const auto& output : outputs) output->Commit();
    return images;
}

std::string ViewerPagePath(const std::string& documentPath) {
    // "/r/deck.sdf" gives "/r/deck.html"; a path without an extension gets ".html" appended.
    return std::filesystem::path(documentPath).replace_extension(".html").string();
}

ComPtr<TChartCollection> OpenChartCollection(const std::string& path) {
    auto& documents = OpenDocuments();
    const auto open = std::find_if(documents.begin(), documents.end(),
                                   [&](const auto& document) { return SameText(document->Path, path); });
    // A path already open, matched with SameText, returns the same collection and moves it to the
    // end, making it current.
    ComPtr<TChartCollection> document = open == documents.end() ? Make<TChartCollection>(path) : *open;
    if (open != documents.end()) documents.erase(open);
    documents.push_back(document);
    return document;
}

void CloseChartCollection(const TChartCollection& collection) {
    std::erase_if(OpenDocuments(), [&](const auto& document) { return document.Get() == &collection; });
}

std::string ChartCollectionJson(const TChartCollection& collection) {
    TOutput out;
    WriteDocumentJson(out, collection);
    // Without a path the text stays in memory and Finish returns all of it.
    return out.Finish();
}

} // namespace corvane::standin

using corvane::IWavoraChartCollection;
using corvane::standin::OpenDocuments;

void WavoraAPI_GetChartCollectionByFilename(IWavoraChartCollection** collection, const char* path) {
    // The out pointer is cleared first, so a null path or an unknown document leaves it null; the
    // first open document with a matching path is given.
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
    // The current document is the one most recently opened or reopened.
    if (!OpenDocuments().empty()) corvane::standin::Give(OpenDocuments().back(), collection);
}
