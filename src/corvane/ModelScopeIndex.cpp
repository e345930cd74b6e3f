#include "corvane/ModelScopeIndex.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::string_view kModel = ".MODEL";
constexpr std::array<std::string_view, 2> kNamePrefixes = {"CORVANE_", "QUELLIN_"};

std::string ModelNameOfLine(const std::string& line) {
    std::string rest = line.substr(kModel.size());
    return UpperCase(ExtractToken(rest, true));
}

// First entry of lines[name] strictly between after and before; -1 if none.
int FirstBetween(const std::unordered_map<std::string, std::vector<int>>& lines, const std::string& name,
                 int after, int before) {
    const auto found = lines.find(name);
    if (found == lines.end()) return -1;
    const auto next = std::upper_bound(found->second.begin(), found->second.end(), after);
    return next != found->second.end() && *next < before ? *next : -1;
}

} // namespace

// FindModelLine scans with a depth that only toggles: a .SUBCKT at depth 0 sets it to 1 and any .ENDS at
// depth 1 brings it back to 0. Two such scans that start at depth 0 at different lines agree from the first
// .SUBCKT or .ENDS line after the later start on. So a subcircuit body sees every model line up to that first
// block line, and after it exactly the model lines the scan from the deck's start sees.
TModelScopeIndex::TModelScopeIndex(const TLineList& deck)
    : enclosing_(deck.size(), -1), lineCount_(static_cast<int>(deck.size())) {
    std::vector<int> open;
    bool topLevelScanInside = false;
    int headerAwaitingBlock = -1;
    for (int i = 0; i < lineCount_; ++i) {
        const std::string& line = deck[static_cast<std::size_t>(i)];
        const bool isSubckt = StartsWithText(line, ".SUBCKT");
        const bool isEnds = StartsWithText(line, ".ENDS");
        if (StartsWithText(line, kModel)) {
            std::string name = ModelNameOfLine(line);
            if (!topLevelScanInside) topLevelModels_[name].push_back(i);
            allModels_[std::move(name)].push_back(i);
        }
        if ((isSubckt || isEnds) && headerAwaitingBlock >= 0) {
            spans_[headerAwaitingBlock].firstBlockLine = i;
            headerAwaitingBlock = -1;
        }
        if (isSubckt) {
            open.push_back(i);
            spans_[i];
            headerAwaitingBlock = i;
            topLevelScanInside = true;
        } else if (isEnds) {
            if (!open.empty()) {
                spans_[open.back()].end = i;
                open.pop_back();
            }
            topLevelScanInside = false;
        }
        enclosing_[static_cast<std::size_t>(i)] = open.empty() ? -1 : open.back();
    }
}

int TModelScopeIndex::FindNamed(const std::string& upperName, int subckt) const {
    if (subckt < 0) return FirstBetween(topLevelModels_, upperName, -1, lineCount_);
    const TSubcktSpan& span = spans_.at(subckt);
    if (span.end < 0) return -1; // an unterminated subcircuit has an empty body
    const int head = FirstBetween(allModels_, upperName, subckt, span.firstBlockLine);
    return head >= 0 ? head : FirstBetween(topLevelModels_, upperName, span.firstBlockLine, span.end);
}

int TModelScopeIndex::FindInScope(std::string_view name, int index) const {
    const std::string upperName = UpperCase(name);
    if (upperName.empty()) return -1;
    const int subckt = index >= 0 && index < lineCount_ ? enclosing_[static_cast<std::size_t>(index)] : -1;
    int found = FindNamed(upperName, subckt);
    // The model line of M also answers for the names CORVANE_M and QUELLIN_M.
    for (std::string_view prefix : kNamePrefixes) {
        if (!upperName.starts_with(prefix)) continue;
        const int prefixed = FindNamed(upperName.substr(prefix.size()), subckt);
        if (prefixed >= 0 && (found < 0 || prefixed < found)) found = prefixed;
    }
    return found;
}

} // namespace corvane
