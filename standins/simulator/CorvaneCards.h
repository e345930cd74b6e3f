// Cards of the Corvane dialect that ngspice reads only rewritten, as the extraction scripts' test circuits
// write them: names beginning with "$", instance parameters after ":", "pinnames:" and VSWITCH models; and
// the currents of current sources. Read before the dialect's translation (CorvaneDialect.h).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvane::standin {

struct CorvaneCards {
    std::vector<std::string> lines;                 // line for line the deck's, then the added cards
    std::map<std::string, std::string> vectorNames; // ngspice's vector name -> the name in the results
};

// Each line keeps its number: a continued card is joined on its first line and its continuation lines are
// left blank. Added cards (pin current sensors, saved source currents) go before the deck's .end.
// - a word beginning with "$" (ngspice reads it as the start of a comment) gets "_" for each leading "$";
// - "NAME pins : a=1" becomes "NAME pins params: a=1", and the subcircuit declares every parameter its
//   instances give (default 0);
// - a top-level instance's "pinnames: A B ..." names the current into each pin, "Q7#D" for X$Q7's pin D:
//   a zero-volt source in series with the pin senses it;
// - ".model M VSWITCH RON ROFF VON VOFF" becomes ngspice's switch, closed from VON on, also below VOFF
//   when VON < VOFF;
// - a top-level current source I1 gives its current "I1#P".
CorvaneCards RewriteCorvaneCards(std::vector<std::string> lines);

} // namespace corvane::standin
