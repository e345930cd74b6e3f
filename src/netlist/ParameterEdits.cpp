#include "netlist/ParameterEdits.h"

#include "netlist/SpiceNumbers.h"

#include <algorithm>

namespace corvane {

void PlaceParameter(TSpiceCard& list, std::string_view name, int position, std::string_view defaultValue) {
    const int index = list.IndexOfName(name);
    if (index >= 0) {
        if (position >= 0 && position < list.Count()) list.Exchange(index, position);
        return;
    }
    // A card shorter than the position gets the item at its end rather than failing the conversion.
    list.Insert(std::min(position, list.Count()), std::string(name) + "=" + std::string(defaultValue));
}

void NamePositionalParameter(TSpiceCard& list, std::string_view name, int position,
                             std::string_view defaultValue) {
    if (position >= 0 && position < list.Count() && IsSpiceValue(list.GetToken(position))) {
        list.SetToken(position, std::string(name) + "=" + list.GetToken(position));
        return;
    }
    // As in PlaceParameter, a position beyond the end appends.
    list.Insert(std::min(position, list.Count()), std::string(name) + "=" + std::string(defaultValue));
}

void SwapParameterValues(TSpiceCard& list, std::string_view name1, std::string_view name2) {
    const int first = list.IndexOfName(name1);
    const int second = list.IndexOfName(name2);
    if (first < 0 || second < 0) return;
    const std::string firstValue = list.ValueFromIndex(first);
    const std::string secondValue = list.ValueFromIndex(second);
    list.SetToken(first, list.NameFromIndex(first) + "=" + secondValue);
    list.SetToken(second, list.NameFromIndex(second) + "=" + firstValue);
}

void RemoveParameter(TSpiceCard& list, std::string_view name) {
    list.Delete(list.IndexOfName(name));
}

} // namespace corvane
