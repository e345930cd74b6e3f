// ngspice reads the files of a deck's .include and .lib lines itself, and runs the commands of every .control
// block it meets, in the deck or in those files, as the user. The deck the engine gets is made whole here
// instead: each included file in place of its line, and every .control block left out with a warning.
#pragma once

#include <string>
#include <vector>

namespace corvane::standin {

struct WholeDeck {
    std::vector<std::string> lines;    // title line first; no .include, .lib or .control line left
    std::vector<std::string> messages; // warnings and errors for the message window
    bool failed = false;               // a file could not be read: the deck has errors
};

// deck: title line first. A relative file name is taken from the folder of the file that names it; for the
// deck itself from folder.
WholeDeck ExpandDeck(const std::vector<std::string>& deck, const std::string& folder);

} // namespace corvane::standin
