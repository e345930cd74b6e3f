// ngspice reads the files of a deck's .include and .lib lines itself, and runs the commands of every .control
// block it meets, in the deck or in those files, as the user. The deck the engine gets is made whole here
// instead: each included file in place of its line, and every .control block left out with a warning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// Where a line the engine reads came from: a line (from 1) of a file the user wrote; no file for the
// stand-in's own lines.
struct LinePlace {
    std::string file;
    int line = 0;
};

struct WholeDeck {
    std::vector<std::string> lines;    // title line first; no .include, .lib or .control line left
    std::vector<LinePlace> places;     // of each line
    std::vector<std::string> messages; // warnings and errors for the message window
    bool failed = false;               // a file could not be read: the deck has errors
};

// deck: title line first, with the place of each line (none known when places is shorter). A relative file
// name is taken from the folder of the file that names it; for the deck itself from folder.
WholeDeck ExpandDeck(const std::vector<std::string>& deck, const std::string& folder,
                     const std::vector<LinePlace>& places = {});

// ngspice's "line N" of the whole deck, in a message, as "line L of FILE" of the line's own file.
std::string PlaceLineNumbers(std::string_view message, const std::vector<LinePlace>& places);

} // namespace corvane::standin
