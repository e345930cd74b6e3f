/*
 * Maps the simulator's vector names to the labels of a deck's graph lines. ReadGraphLines reads
 * the deck whole, joins continuation lines and stops at the first ".end" line; ReadGraphLine takes
 * from each ".graph" or "*graph" line its vector name, first curve label and first analysis.
 * TWaveNameManager keeps only lines with a label, in a TNodeList keyed by upper-cased vector name,
 * so lookups ignore case and a later line for the same vector never replaces the first label.
 * ParseGraphLine does the same one line at a time for a caller that feeds lines itself.
 */
#include "results/WaveManager.h"

#include "netlist/LineHelpers.h"
#include "platform/Files.h"
#include "support/Text.h"

#include <fstream>

namespace corvane {
namespace {

// Whole lines, without their line breaks, however long they are: a graph line of a deeply nested vector name
// easily passes 255 characters and must keep its label.
TLineList ReadLines(const std::string& path) {
    TLineList lines;
    std::ifstream file(platform::Utf8Path(path), std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        // The file is read in binary mode, so a CRLF break leaves "\r" on each line; dropping it
        // keeps labels and the ".end" test free of it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view WithoutQuotes(std::string_view value) {
    if (value.starts_with('"')) value.remove_prefix(1);
    if (value.ends_with('"')) value.remove_suffix(1);
    return value;
}

bool IsEndLine(std::string_view line) {
    const std::string_view trimmed = TrimControls(line);
    // ".ends" also begins with ".end" and must not end the reading early.
    return StartsWithText(trimmed, ".end") && !StartsWithText(trimmed, ".ends");
}

} // namespace

void TNodeList::AddNode(std::string_view vectorName, std::string_view label) {
    // The first label added for a name stays; "v(2)" and "V(2)" are one name.
    if (FindNode(vectorName)) return;
    // The index is taken before push_back, so it is the new node's position.
    byName_.emplace(UpperCase(vectorName), nodes_.size());
    nodes_.push_back({std::string(vectorName), std::string(label)});
}

const TNode* TNodeList::FindNode(std::string_view vectorName) const {
    const auto found = byName_.find(UpperCase(vectorName));
    return found == byName_.end() ? nullptr : &nodes_[found->second];
}

const TNode* TNodeList::GetNode(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &nodes_[static_cast<std::size_t>(index)];
}

void TNodeList::ClearNodes() {
    nodes_.clear();
    byName_.clear();
}

std::optional<TGraphLine> ReadGraphLine(std::string_view line) {
    const std::string_view trimmed = TrimControls(line);
    if (!StartsWithText(trimmed, ".graph") && !StartsWithText(trimmed, "*graph")) return std::nullopt;
    std::string rest(trimmed);
    ExtractToken(rest, false); // the command
    TGraphLine graph;
    graph.VectorName = ExtractToken(rest, false);
    // ":V(2)" and "V(2)" name the same vector.
    if (graph.VectorName.starts_with(':')) graph.VectorName.erase(0, 1);
    // Keys and values alternate, so every value that follows a key other than those read here is read as a
    // key that does not match.
    std::string key = ExtractToken(rest, false);
    while (!rest.empty()) {
        if (SameText(key, "curveLabel") || SameText(key, "analysis")) {
            const std::string value = ExtractToken(rest, false);
            std::string& item = SameText(key, "analysis") ? graph.Analysis : graph.CurveLabel;
            // Only the first value of each key is kept; one quote is dropped at each end, so
            // "\"I(R1)\"" gives I(R1).
            if (item.empty()) item = WithoutQuotes(value);
        }
        key = ExtractToken(rest, false);
    }
    return graph;
}

std::vector<TGraphLine> ReadGraphLines(const std::string& deckPath) {
    TLineList lines = ReadLines(deckPath);
    JoinContinuationLines(lines);
    std::vector<TGraphLine> graphs;
    for (const std::string& line : lines) {
        // Graph lines after the end line are ignored.
        if (IsEndLine(line)) break;
        if (std::optional<TGraphLine> graph = ReadGraphLine(line)) graphs.push_back(std::move(*graph));
    }
    return graphs;
}

void TWaveNameManager::LoadGraphLabels(const std::string& deckPath) {
    // Clearing first keeps no label of an earlier deck.
    nodes_.ClearNodes();
    for (const TGraphLine& graph : ReadGraphLines(deckPath))
        if (!graph.CurveLabel.empty()) nodes_.AddNode(graph.VectorName, graph.CurveLabel);
}

bool TWaveNameManager::ParseGraphLine(std::string_view line) {
    if (IsEndLine(line)) return true;
    const std::optional<TGraphLine> graph = ReadGraphLine(line);
    if (graph && !graph->CurveLabel.empty()) nodes_.AddNode(graph->VectorName, graph->CurveLabel);
    return false;
}

std::string TWaveNameManager::GetWaveName(std::string_view vectorName) const {
    const TNode* node = nodes_.FindNode(vectorName);
    // Without a label the wave keeps the vector name, e.g. "R1#P".
    return std::string(node ? std::string_view(node->CurveLabel) : vectorName);
}

bool TWaveNameManager::HasGraphLabel(std::string_view vectorName) const {
    return nodes_.FindNode(vectorName) != nullptr;
}

} // namespace corvane
