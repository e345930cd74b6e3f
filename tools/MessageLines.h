// Message panel records as the command-line programs print them: a message about a device of the deck starts
// with the place of its card, as compilers write it, so editors can jump there.
#pragma once

#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::tools {

// The deck line of each component read from a deck, by its primary id.
class TDeckLines {
public:
    explicit TDeckLines(const standin::TNetlist& netlist);
    // The line of the card of the device a message names; 0 when it names none of the deck.
    int LineOf(const standin::TMessageRecord& record) const;

private:
    std::unordered_map<std::string, int> lines_;
};

// "FILE:LINE: [Error] Corvane: J1 - ..." for a line, the record's own line for 0.
std::string PlacedLine(const standin::TMessageRecord& record, std::string_view file, int line);

} // namespace corvane::tools
