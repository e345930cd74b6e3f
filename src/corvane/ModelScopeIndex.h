// The answers of FindModelInScope for a whole deck, indexed once instead of scanning the deck for every card.
#pragma once

#include "netlist/NetlistUtils.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class TModelScopeIndex {
public:
    // deck must outlive the index and stay unchanged.
    explicit TModelScopeIndex(const TLineList& deck);
    // Same result as FindModelInScope(deck, name, index).
    int FindInScope(std::string_view name, int index) const;

private:
    // Model lines by upper-cased model name, each list in deck order.
    using TModelLines = std::unordered_map<std::string, std::vector<int>>;
    struct TSubcktSpan {
        int firstBlockLine = -1; // the first .SUBCKT or .ENDS line after the header
        int end = -1;            // FindSubcktEnd of the header
    };
    int FindNamed(const std::string& upperName, int subckt) const;

    TModelLines allModels_;
    TModelLines topLevelModels_; // the model lines the scan of FindModelLine reaches from the deck's start
    std::vector<int> enclosing_; // per line: the .SUBCKT line whose body holds it, -1 at top level
    std::unordered_map<int, TSubcktSpan> spans_; // by .SUBCKT line
    int lineCount_;
};

} // namespace corvane
