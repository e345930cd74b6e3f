// Reads a deck in the Quellin dialect and writes the deck ngspice runs: numbered nodes stay, the named source
// forms, switch models, couplings and transformers become ngspice cards, and the primitives become instances
// of the subcircuits in the installation's primitive library.
#pragma once

#include "standins/simulator/CorvaneDialect.h"

#include <string>
#include <vector>

namespace corvane::standin {

struct QuellinDeck {
    EngineDeck engine;
    std::vector<std::string> errors; // "Error on line N of PATH: ...", one line each; the run does not start
    std::string unsupported;         // the one line about an analysis left out (POP, AC), or empty
};

// primitives: the lines of the primitive library, appended to the deck. path: the deck's file, which errors
// and the places of the engine's lines name ("Error on line N of PATH: ..."; without it "Error on line N:").
QuellinDeck TranslateQuellinDeck(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& primitives, const std::string& path = {});

// The name of a vector in the results: a node as its number ("4", where ngspice says "V(4)"), a pin current
// as the graph line names it ("D1#P").
std::string QuellinVectorName(const EngineDeck& deck, const std::string& engineName);

} // namespace corvane::standin
