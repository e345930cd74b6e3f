// Any byte string as a library text: the Quellin front end ends with success or with the failure status and
// an empty text, never ends its text with a blank or line break, and PlaceParameters places the items of the
// first line as one PlaceParameter per item does.
#include "Isolation.h"
#include "Require.h"
#include "netlist/ParameterEdits.h"
#include "quellin/QuellinFrontEnd.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

namespace {

constexpr std::size_t kPlacedLineBytes = 512;

// The names of the card's items, each once, from the card's last item to its first, placed from position 2
// on. One PlaceParameter per item searches the whole card, so the card is the first line's start only.
void RequireSamePlacement(std::string_view text) {
    TSpiceCard card;
    card.ParseLine(text.substr(0, std::min<std::size_t>(text.find('\n'), kPlacedLineBytes)));
    std::vector<TParameterDefault> items;
    // PlaceParameters takes distinct names only, and the card may name MISSING itself.
    const auto addItem = [&](const std::string& name, const std::string& value) {
        const bool known = std::any_of(items.begin(), items.end(), [&](const TParameterDefault& item) {
            return SameText(item.Name, name);
        });
        if (!name.empty() && !known) items.push_back({name, value});
    };
    for (int i = card.Count() - 1; i >= 0; --i) addItem(card.NameFromIndex(i), "d");
    addItem("MISSING", "0");
    TSpiceCard one = card;
    for (std::size_t k = 0; k < items.size(); ++k)
        PlaceParameter(one, items[k].Name, 2 + static_cast<int>(k), items[k].Default);
    TSpiceCard all = card;
    PlaceParameters(all, 2, items);
    Require(one.TokenStrings() == all.TokenStrings());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::fuzz::IsolateFromTheMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ComPtr<ISimFrontEnd> frontEnd = CreateQuellinFrontEnd([](TLineList&) { return true; });
    WideString converted;
    const HResult status = frontEnd->ConvertModel(Utf8ToWide(text), u"NEWNAME", u"A=1", converted);
    Require(status == kOk || (status == kUnexpected && converted.empty()));
    Require(converted.empty() || converted.back() > u' ');
    RequireSamePlacement(text);
    return 0;
}
