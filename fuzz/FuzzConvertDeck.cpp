// Any byte string as a whole deck: the Corvane back end never fails, its output converts again, and the deck
// index answers like the scans it replaces.
#include "Isolation.h"
#include "Require.h"
#include "corvane/CorvaneBackEnd.h"
#include "netlist/DeckIndex.h"
#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

namespace {

// The scans cost a pass over the deck per name, so they answer for the deck's start only.
constexpr std::size_t kScanCheckedBytes = 256;

void RequireSameLookups(std::string_view text) {
    const std::string_view prefix = text.substr(0, kScanCheckedBytes);
    const TDeckLines deckLines{std::string(prefix)};
    TLineList deck;
    for (int i = 0; i < deckLines.Count(); ++i) deck.emplace_back(deckLines[i]);
    TLineList joined = SplitLines(prefix);
    JoinContinuationLines(joined);
    Require(deck == joined);
    TDeckIndex index(deckLines);
    TSpiceCard card;
    for (int line = 0; line < static_cast<int>(deck.size()); ++line) {
        card.ParseLine(deck[static_cast<std::size_t>(line)]);
        for (const std::string& name : card.TokenStrings()) {
            Require(index.FindModel(name, line) == FindModelInScope(deck, name, line));
            Require(index.FindDevice(name, line) == FindDeviceInScope(deck, name, line));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::fuzz::IsolateFromTheMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    WideString once, twice;
    Require(backEnd->ConvertDeck(Utf8ToWide(text), nullptr, once) == kOk);
    Require(once.empty() || once.back() > u' ');
    Require(backEnd->ConvertDeck(once, nullptr, twice) == kOk);
    RequireSameLookups(text);
    return 0;
}
