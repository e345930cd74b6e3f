#include "netlist/ParameterEdits.h"

#include "netlist/SpiceNumbers.h"

#include "support/Text.h"

#include <algorithm>
#include <set>
#include <unordered_map>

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

// The card is kept as its final part (positions before the one being placed) and the rest, which loses its
// front as positions are filled; the token an exchange moves away from the front lands where the placed item
// stood. Per item name, the positions of its tokens in either part, so the first one is found at once.
void PlaceParameters(TSpiceCard& list, int first, const std::vector<TParameterDefault>& items) {
    if (first < 0) throw EListError(first);
    const std::vector<std::string> tokens = list.TokenStrings();
    const std::size_t split = std::min(static_cast<std::size_t>(first), tokens.size());
    std::vector<std::string> placed(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<std::string> rest(tokens.begin() + static_cast<std::ptrdiff_t>(split), tokens.end());
    std::size_t head = 0;

    struct TPositions {
        std::set<std::size_t> Placed, Rest;
    };
    std::unordered_map<std::string, TPositions> byName; // upper-cased item name
    for (const TParameterDefault& item : items) byName[UpperCase(item.Name)];
    const auto positionsOf = [&](const std::string& token) -> TPositions* {
        const std::size_t equals = token.find('=');
        if (equals == std::string::npos) return nullptr;
        const auto found = byName.find(UpperCase(std::string_view(token).substr(0, equals)));
        return found == byName.end() ? nullptr : &found->second;
    };
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (TPositions* positions = positionsOf(placed[i])) positions->Placed.insert(i);
    for (std::size_t j = 0; j < rest.size(); ++j)
        if (TPositions* positions = positionsOf(rest[j])) positions->Rest.insert(j);

    for (const TParameterDefault& item : items) {
        TPositions& positions = byName[UpperCase(item.Name)];
        const bool restLeft = head < rest.size(); // the position lies inside the card
        if (!positions.Placed.empty() || !positions.Rest.empty()) {
            if (restLeft) {
                const bool inPlaced = !positions.Placed.empty();
                const std::size_t at = inPlaced ? *positions.Placed.begin() : *positions.Rest.begin();
                std::string front = std::move(rest[head]);
                if (inPlaced || at != head) {
                    // The token at the position moves to where the item stood.
                    if (TPositions* frontPositions = positionsOf(front)) {
                        frontPositions->Rest.erase(head);
                        (inPlaced ? frontPositions->Placed : frontPositions->Rest).insert(at);
                    }
                    std::swap(inPlaced ? placed[at] : rest[at], front);
                }
                placed.push_back(std::move(front));
                ++head;
            }
            // The item's own name is never looked for again.
        } else {
            placed.push_back(item.Name + "=" + item.Default);
        }
    }
    list.Clear();
    for (std::string& token : placed) list.Add(std::move(token));
    for (std::size_t j = head; j < rest.size(); ++j) list.Add(std::move(rest[j]));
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

void RenameParameter(TSpiceCard& list, std::string_view from, std::string_view to) {
    if (list.IndexOfName(from) < 0) return;
    RemoveParameter(list, to);
    const int index = list.IndexOfName(from);
    list.SetToken(index, std::string(to) + "=" + list.ValueFromIndex(index));
}

} // namespace corvane
