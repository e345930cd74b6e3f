#include "corvane/ModelScopeIndex.h"

#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"
#include "support/Text.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::string_view kModel = ".MODEL";
constexpr std::array<std::string_view, 2> kNamePrefixes = {"CORVANE_", "QUELLIN_"};

// Order of names with ASCII letter case ignored, as the deck lookups compare them.
int CompareText(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        const char x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// FindModelLine scans with a depth that only toggles: a .SUBCKT at depth 0 sets it to 1 and any .ENDS at
// depth 1 brings it back to 0. Two such scans that start at depth 0 at different lines agree from the first
// .SUBCKT or .ENDS line after the later start on. So a subcircuit body sees every model line up to that first
// block line, and after it exactly the model lines the scan from the deck's start sees.
template <typename TLineAt> void TModelScopeIndex::Build(int count, TLineAt lineAt) {
    enclosing_.assign(static_cast<std::size_t>(count), -1);
    std::vector<int> open;
    bool topLevelScanInside = false;
    int spanAwaitingBlock = -1;
    for (int i = 0; i < count; ++i) {
        const std::string_view line = lineAt(i);
        const bool isSubckt = StartsWithText(line, ".SUBCKT");
        const bool isEnds = StartsWithText(line, ".ENDS");
        if (StartsWithText(line, kModel)) {
            const TModelLine model{PeekToken(line.substr(kModel.size())), i};
            allModels_.push_back(model);
            if (!topLevelScanInside) topLevelModels_.push_back(model);
        }
        if ((isSubckt || isEnds) && spanAwaitingBlock >= 0) {
            spans_[static_cast<std::size_t>(spanAwaitingBlock)].FirstBlockLine = i;
            spanAwaitingBlock = -1;
        }
        if (isSubckt) {
            spanAwaitingBlock = static_cast<int>(spans_.size());
            open.push_back(spanAwaitingBlock);
            spans_.push_back({i});
            topLevelScanInside = true;
        } else if (isEnds) {
            if (!open.empty()) {
                spans_[static_cast<std::size_t>(open.back())].End = i;
                open.pop_back();
            }
            topLevelScanInside = false;
        }
        enclosing_[static_cast<std::size_t>(i)] = open.empty() ? -1 : open.back();
    }
    const auto byNameThenLine = [](const TModelLine& a, const TModelLine& b) {
        const int order = CompareText(a.Name, b.Name);
        return order < 0 || (order == 0 && a.Line < b.Line);
    };
    std::sort(allModels_.begin(), allModels_.end(), byNameThenLine);
    std::sort(topLevelModels_.begin(), topLevelModels_.end(), byNameThenLine);
}

TModelScopeIndex::TModelScopeIndex(const TDeckLines& deck) {
    Build(deck.Count(), [&deck](int i) { return deck[i]; });
}

TModelScopeIndex::TModelScopeIndex(const TLineList& lines) {
    Build(static_cast<int>(lines.size()),
          [&lines](int i) { return std::string_view(lines[static_cast<std::size_t>(i)]); });
}

// First model line called name strictly between after and before; -1 if none.
int TModelScopeIndex::FirstBetween(const TModelLines& models, std::string_view name, int after, int before) {
    const auto beforeKey = [](const TModelLine& model, const TModelLine& key) {
        const int order = CompareText(model.Name, key.Name);
        return order < 0 || (order == 0 && model.Line <= key.Line);
    };
    const auto next = std::lower_bound(models.begin(), models.end(), TModelLine{name, after}, beforeKey);
    return next != models.end() && CompareText(next->Name, name) == 0 && next->Line < before ? next->Line
                                                                                             : -1;
}

int TModelScopeIndex::FindNamed(std::string_view name, int span) const {
    if (span < 0) return FirstBetween(topLevelModels_, name, -1, static_cast<int>(enclosing_.size()));
    const TSubcktSpan& body = spans_[static_cast<std::size_t>(span)];
    if (body.End < 0) return -1; // an unterminated subcircuit has an empty body
    const int head = FirstBetween(allModels_, name, body.Header, body.FirstBlockLine);
    return head >= 0 ? head : FirstBetween(topLevelModels_, name, body.FirstBlockLine, body.End);
}

int TModelScopeIndex::FindInScope(std::string_view name, int index) const {
    if (name.empty()) return -1;
    const bool inDeck = index >= 0 && static_cast<std::size_t>(index) < enclosing_.size();
    const int span = inDeck ? enclosing_[static_cast<std::size_t>(index)] : -1;
    int found = FindNamed(name, span);
    // The model line of M also answers for the names CORVANE_M and QUELLIN_M.
    for (std::string_view prefix : kNamePrefixes) {
        if (!StartsWithText(name, prefix)) continue;
        const int prefixed = FindNamed(name.substr(prefix.size()), span);
        if (prefixed >= 0 && (found < 0 || prefixed < found)) found = prefixed;
    }
    return found;
}

} // namespace corvane
