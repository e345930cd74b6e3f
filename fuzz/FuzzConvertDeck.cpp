// Any byte string as a whole deck: the Corvane back end never fails, its output converts again, and its model
// index answers like the scan it replaces.
#include "corvane/CorvaneBackEnd.h"
#include "corvane/ModelScopeIndex.h"
#include "host/api/Text.h"
#include "netlist/NetlistUtils.h"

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
    TLineList deck;
    for (std::size_t start = 0; start <= text.size() && deck.size() < 200;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        deck.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string joined;
    for (const std::string& line : deck) joined += line + "\n";
    const TDeckLines deckLines(joined);
    // A "+" line folds into its predecessor there; the comparison needs the same lines on both sides.
    if (deckLines.Count() != static_cast<int>(deck.size())) return;
    const TModelScopeIndex index(deckLines);
    for (int line = 0; line < static_cast<int>(deck.size()); ++line) {
        TSpiceCard card;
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
