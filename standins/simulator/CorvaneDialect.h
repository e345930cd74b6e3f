// Reads a deck in the Corvane dialect and writes the deck ngspice runs, with the names under which the
// results come back.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

struct EngineDeck {
    std::vector<std::string> lines;                 // title line first, ".end" last
    std::map<std::string, std::string> vectorNames; // ngspice's vector name -> the name in the results
    std::set<std::string> printed;                  // "<analysis> <name in the results>", lower case
    std::vector<std::string> warnings;              // for the message window
    int graphLines = 0;                             // ".GRAPH" lines: the run opens a graph sheet
};

EngineDeck TranslateCorvaneDeck(std::vector<std::string> lines);

// The name a vector of ngspice carries in the results: as the deck's .PRINT lines spell it, a branch
// current as the pin current "V1#P", anything else as ngspice names it.
std::string ResultVectorName(const EngineDeck& deck, const std::string& engineName);

// True when a .PRINT line of the analysis kind ("tran", "ac", ...) asks for the vector of that result name.
bool PrintedFor(const EngineDeck& deck, std::string_view analysis, std::string_view name);

} // namespace corvane::standin
