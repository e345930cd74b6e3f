// Reads a deck in the Corvane dialect and writes the deck ngspice runs, with the names under which the
// results come back.
#pragma once

#include "standins/simulator/DeckFiles.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

struct EngineDeck {
    std::vector<std::string> lines;                 // title line first, ".end" last
    std::vector<LinePlace> places;                  // of each of lines; none for the stand-in's own
    std::map<std::string, std::string> vectorNames; // ngspice's vector name -> the name in the results
    std::set<std::string> printed;                  // "<analysis> <name in the results>", lower case
    std::vector<std::string> warnings;              // for the message window
    int graphLines = 0;                             // ".GRAPH" lines: the run opens a graph sheet
};

// path: the netlist's, which the places of the lines name.
EngineDeck TranslateCorvaneDeck(std::vector<std::string> lines, const std::string& path = {});

// The name a vector of ngspice carries in the results: as the deck's .PRINT lines spell it, a branch
// current as the pin current "V1#P", a node voltage as its node ("2" for ngspice's "V(2)"), anything else
// as ngspice names it.
std::string ResultVectorName(const EngineDeck& deck, const std::string& engineName);

// True when a .PRINT line of the analysis kind ("tran", "ac", ...) asks for the vector of that result name.
bool PrintedFor(const EngineDeck& deck, std::string_view analysis, std::string_view name);

} // namespace corvane::standin
