// name=value item edits on a card's token list; a position beyond the end appends, a negative one raises
// EListError.
#pragma once

#include "netlist/SpiceCard.h"

#include <string_view>

namespace corvane {

void PlaceParameter(TSpiceCard& list, std::string_view name, int position, std::string_view defaultValue);
void NamePositionalParameter(TSpiceCard& list, std::string_view name, int position,
                             std::string_view defaultValue);
void SwapParameterValues(TSpiceCard& list, std::string_view name1, std::string_view name2);
void RemoveParameter(TSpiceCard& list, std::string_view name);

} // namespace corvane
