// Any byte sequence is a deck the Quellin back end must convert or refuse with a status, never crash on.
#include "Isolation.h"
#include "quellin/QuellinBackEnd.h"
#include "support/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t kSecondConversionBytes = 512;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::fuzz::IsolateFromTheMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    WideString converted;
    const WideString deck = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    const HResult first = backEnd->ConvertDeck(deck, nullptr, converted);
    if (first != kOk && !converted.empty()) __builtin_trap();
    // A second conversion on the same object continues its numbering and must hold as well: the same status,
    // and no text on failure. Checked on decks up to 512 bytes only, which keeps the target fast.
    if (size > kSecondConversionBytes) return 0;
    const HResult second = backEnd->ConvertDeck(deck, nullptr, converted);
    if (second != first || (second != kOk && !converted.empty())) __builtin_trap();
    return 0;
}
