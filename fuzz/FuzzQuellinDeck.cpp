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
    if (backEnd->ConvertDeck(deck, nullptr, converted) != kOk && !converted.empty()) __builtin_trap();
    // A second conversion on the same object continues its numbering and must hold as well; checked on
    // decks up to 512 bytes only, which keeps the target fast.
    if (size <= kSecondConversionBytes) backEnd->ConvertDeck(deck, nullptr, converted);
    return 0;
}
