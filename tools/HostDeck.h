// The deck lumora-host hands to the back end, made from a user's SPICE deck as the host would write it: the
// title line a comment, the output cards (.print, .plot, .probe, .save) turned into the host's plot requests
// ("*PLOT"), the converted library models before the .END card. Every line before .END keeps its number, so
// messages about the deck name the lines of the user's file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// Without output cards every node voltage is plotted, up to this many nodes.
inline constexpr std::size_t kMostNodesPlotted = 16;

// A plot request made for the user: a "*PLOT" line as in the deck, and where its items came from.
struct TDerivedPlot {
    std::string Line;
    bool EveryNode = false; // the deck's node voltages, for an analysis no output card names
};

struct THostDeck {
    std::string Text;
    std::vector<TDerivedPlot> DerivedPlots;
    std::size_t NodeCount = 0; // of the top level, ground left out
    std::size_t OwnLines = 0;  // the first lines, which keep the numbers of the user's lines
    // What could not be carried over: "PLACE: text", one per item.
    std::vector<std::string> Notes;

    // The first OwnLines lines of Text.
    std::string_view OwnText() const;
};

// The text of a file a deck includes, by its path; none when it cannot be read.
using TIncludedFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// quellinAnalyses: the analyses plot requests of the Quellin mode name (TRAN, AC, POP) instead of the
// Corvane ones (TRAN, AC, DC). models: converted model texts, one line each at least. deckPath names the
// deck in notes ("PATH:LINE: text"; "LINE: text" without it) and is where its .include names start;
// readIncluded reads them, so that analyses, output cards and nodes of included files count as well.
THostDeck MakeHostDeck(std::string_view deck, std::string_view models, bool quellinAnalyses,
                       const std::string& deckPath = "", const TIncludedFileReader& readIncluded = {});

} // namespace corvane::tools
