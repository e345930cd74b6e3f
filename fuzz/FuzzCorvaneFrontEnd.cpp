// Any byte string as a library text: the Corvane front end never fails and never ends its text with a blank
// or line break; a "VARS:" header goes through a pre-processor that hands the temporary deck back as it is.
#include "Isolation.h"
#include "Require.h"
#include "corvane/CorvaneFrontEnd.h"
#include "support/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::fuzz::IsolateFromTheMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ComPtr<ISimFrontEnd> frontEnd = CreateCorvaneFrontEnd([](TLineList&) { return true; });
    WideString converted;
    Require(frontEnd->ConvertModel(Utf8ToWide(text), u"NEWNAME", u"A=1\nB=2", converted) == kOk);
    Require(converted.empty() || converted.back() > u' ');
    return 0;
}
