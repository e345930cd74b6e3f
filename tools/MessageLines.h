// Message panel records as the command-line programs print them: a message about a device of the deck starts
// with the place of its card, as compilers write it, so editors can jump there.
#pragma once

#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// Where a message points in the deck.
struct TMessagePlace {
    int Line = 0;     // of the card of the device or card the message names; 0 when it names none of the deck
    std::string Card; // for a card that is no device, the name the host put before the message's text
};

// The place of each component read from a deck, by its primary id.
class TDeckLines {
public:
    // netlist: built from the deck (BuildNetlistFromDeck); it must outlive this.
    explicit TDeckLines(const standin::TNetlist& netlist) : netlist_(netlist) {}
    TMessagePlace PlaceOf(const standin::TMessageRecord& record) const;

private:
    const standin::TNetlist& netlist_;
};

// The line of the user's deck each line of the converted netlist came from. The conversion joins continued
// cards and adds lines after some cards, so a netlist line is placed at the next of the deck's own cards that
// starts with the same word, or else at the card above it, which added it.
class TNetlistLines {
public:
    // deck: the lines the user wrote first, ownLines of them.
    TNetlistLines(std::string_view deck, std::size_t ownLines, std::string_view netlist);
    // 0 for a line of no card the user wrote.
    int DeckLine(int netlistLine) const;

private:
    std::vector<int> deckLines_; // by netlist line from 1
};

// The simulator's error listing with each "line N of NETLIST" (or "line no. N of NETLIST") shown as
// "line L of DECK".
std::string PlaceListing(std::string_view listing, const std::string& netlist, const std::string& deck,
                         const TNetlistLines& lines);

// "FILE:LINE: [Error] Corvane: J1 - ..." for a line, the record's own line for none. A message about a card
// that is no device goes without the card's name, which its place shows: "FILE:LINE: [Hint] Corvane: Using
// X5 as POP analysis trigger", as the plug-in wrote it.
std::string PlacedLine(const standin::TMessageRecord& record, std::string_view file,
                       const TMessagePlace& place);

} // namespace corvane::tools
