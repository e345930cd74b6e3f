// Generated subcircuits for the Quellin primitive models that the simulator's netlist has no card for. Each
// generator turns the .MODEL card into the header of a .SUBCKT block named subcktName and appends the block's
// body and its .ENDS line to extra, so the block stands where the model card stood.
#pragma once

#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"

#include <string>
#include <string_view>

namespace corvane {

// Gates, latches and flip-flops; inputs counts only for the AND, NAND, NOR and OR types.
void MakeDigitalSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra, int inputs = 0);
// COMP.
void MakeComparatorSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra);
// ICQNEG, ICQPOS, VCQNEG, VCQPOS.
void MakeControlledSwitchSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra);
// IPWLR, PWLC, PWLL, VPWLR; raises when NSEG is not an integer in range.
void MakePwlElementSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra);

// The whole text as a decimal integer; raises std::invalid_argument naming what otherwise.
int ParseIntegerValue(std::string_view text, std::string_view what);

} // namespace corvane
