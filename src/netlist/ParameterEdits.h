// name=value item edits on a card's token list; a position beyond the end appends, a negative one raises
// EListError.
#pragma once

#include "netlist/SpiceCard.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

void PlaceParameter(TSpiceCard& list, std::string_view name, int position, std::string_view defaultValue);

struct TParameterDefault {
    std::string Name;
    std::string Default;
};
// PlaceParameter of each item in turn, at first, first + 1, ...; the names must differ from each other. Takes
// time linear in the card and the list, where one PlaceParameter per item scans the card each time.
void PlaceParameters(TSpiceCard& list, int first, const std::vector<TParameterDefault>& items);

void NamePositionalParameter(TSpiceCard& list, std::string_view name, int position,
                             std::string_view defaultValue);
void SwapParameterValues(TSpiceCard& list, std::string_view name1, std::string_view name2);
void RemoveParameter(TSpiceCard& list, std::string_view name);
// The item called from, if any, becomes to=its value in its place; an item already called to is removed.
void RenameParameter(TSpiceCard& list, std::string_view from, std::string_view to);

} // namespace corvane
