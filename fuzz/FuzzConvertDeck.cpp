// Any byte string as a whole deck: the Corvane back end never fails, its output converts again, and its model
// index answers like the scan it replaces.
#include "corvane/CorvaneBackEnd.h"
#include "corvane/ModelScopeIndex.h"
#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace corvane;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void RequireSameModelLookups(std::string_view text) {
    const TDeckLines deckLines(std::string(text.substr(0, 4096)));
    TLineList deck;
    for (int i = 0; i < deckLines.Count(); ++i) deck.emplace_back(deckLines[i]);
    const TModelScopeIndex index(deckLines);
    TSpiceCard card;
    for (int line = 0; line < static_cast<int>(deck.size()); ++line) {
        card.ParseLine(deck[static_cast<std::size_t>(line)]);
        for (const std::string& name : card.Tokens())
            Require(index.FindInScope(name, line) == FindModelInScope(deck, name, line));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    WideString once, twice;
    Require(backEnd->ConvertDeck(Utf8ToWide(text), nullptr, once) == kOk);
    Require(once.empty() || once.back() > u' ');
    Require(backEnd->ConvertDeck(once, nullptr, twice) == kOk);
    RequireSameModelLookups(text);
    return 0;
}
