// Wave names from the deck's graph lines: the label the user knows (R1[i]) for the simulator's vector name
// (R1#P).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

struct TNode {
    std::string VectorName;
    std::string CurveLabel; // never empty
};

// Vector names are unique without regard to case; the first node added for a name stays.
class TNodeList {
public:
    void AddNode(std::string_view vectorName, std::string_view label);
    // The node whose vector name equals the given one without regard to case, or none.
    const TNode* FindNode(std::string_view vectorName) const;
    // None for an index outside the list.
    const TNode* GetNode(int index) const;
    int Count() const { return static_cast<int>(nodes_.size()); }
    void ClearNodes();

private:
    std::vector<TNode> nodes_;
    std::unordered_map<std::string, std::size_t> byName_; // upper-cased vector name -> index
};

// The items of one graph line that name a wave: the vector, its label and the analysis it is drawn for.
struct TGraphLine {
    std::string VectorName;
    std::string CurveLabel; // the first non-empty one; empty when the line has none
    std::string Analysis;   // as written, without quotes; empty when the line has none
};
// The graph line's items, or none when the line is no graph line.
std::optional<TGraphLine> ReadGraphLine(std::string_view line);
// The graph lines of a deck file up to its ".end" line, in deck order; none when it cannot be read.
std::vector<TGraphLine> ReadGraphLines(const std::string& deckPath);

class TWaveNameManager {
public:
    // Replaces the labels with those of the deck's graph lines up to its ".end" line. A file that cannot be
    // read gives no labels.
    void LoadGraphLabels(const std::string& deckPath);
    // Reads one line; true when it is the deck's ".end" line.
    bool ParseGraphLine(std::string_view line);

    // The label of the vector, or the vector name itself when the deck gave none.
    std::string GetWaveName(std::string_view vectorName) const;
    bool HasGraphLabel(std::string_view vectorName) const;
    const TNodeList& Nodes() const { return nodes_; }

private:
    TNodeList nodes_;
};

} // namespace corvane
