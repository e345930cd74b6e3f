// The answers of FindModelInScope for a whole deck, indexed once instead of scanning the deck for every card.
#pragma once

#include "corvane/DeckLines.h"
#include "netlist/LineHelpers.h"

#include <string_view>
#include <vector>

namespace corvane {

class TModelScopeIndex {
public:
    // deck must outlive the index and stay unchanged.
    explicit TModelScopeIndex(const TDeckLines& deck);
    // lines must outlive the index and stay unchanged.
    explicit TModelScopeIndex(const TLineList& lines);
    // Same result as FindModelInScope on the deck's lines.
    int FindInScope(std::string_view name, int index) const;

private:
    struct TModelLine {
        std::string_view Name; // as written in the deck
        int Line;
    };
    struct TSubcktSpan {
        int Header;
        int FirstBlockLine = -1; // the first .SUBCKT or .ENDS line after the header
        int End = -1;            // FindSubcktEnd of the header
    };
    // Sorted by name (letter case ignored), then by line.
    using TModelLines = std::vector<TModelLine>;
    template <typename TLineAt> void Build(int count, TLineAt lineAt);
    static int FirstBetween(const TModelLines& models, std::string_view name, int after, int before);
    int FindNamed(std::string_view name, int span) const;

    TModelLines allModels_;
    TModelLines topLevelModels_; // the model lines the scan of FindModelLine reaches from the deck's start
    std::vector<TSubcktSpan> spans_;
    std::vector<int> enclosing_; // per line: the span whose body holds it, -1 at top level
};

} // namespace corvane
