// Piecewise-linear equivalents of Zener diodes and power MOSFETs, shared by the model and subcircuit cards.
#pragma once

#include "quellin/QuellinBackEnd.h"

#include <string>
#include <string_view>

namespace corvane {

// Appends the pin map and the ZENER_DIODE instance of the subcircuit whose head is card (pins at tokens 2
// and 3); its parameters are fitted by simulating modelLines, a subcircuit called name. A failed fit is
// reported with what the instance lacks.
void EmitZenerEquivalent(TQuellinBackEnd& backEnd, const TSpiceCard& card, const TLineList& modelLines,
                         std::string_view name, TLineList& extra);
// The same for a power MOSFET with drain, gate and source at tokens 2 to 4; channelType is NMOS or PMOS.
void EmitMosfetEquivalent(TQuellinBackEnd& backEnd, const TSpiceCard& card, const TLineList& modelLines,
                          std::string_view channelType, std::string_view name, TLineList& extra);

} // namespace corvane
