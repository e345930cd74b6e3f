// Any byte string as one card line: tokenizing, joining, reading numbers and building expressions must
// never fail, and must keep the guarantees the converters build on.
#include "Require.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvane;

namespace {

// The per-token checks (exact number formatting, a scan of the card per Value) look at the first tokens only,
// and ExtractToken, which moves the rest of its text each time, runs on a prefix: an execution stays short
// however long the line.
constexpr std::size_t kCheckedTokens = 32;
constexpr std::size_t kExtractedPrefix = 512;

bool IsCleanToken(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token)
        if (static_cast<unsigned char>(c) <= 32) return false;
    return true;
}

// A builder result from numbers is a number text or a (negated) brace expression, never an infinite or NaN
// text.
void RequireDeckValue(std::string_view text) {
    if (text.starts_with("-{")) text.remove_prefix(1);
    Require(IsSpiceNumber(text) || text.front() == '{');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    TSpiceCard card;
    card.ParseLine(line);
    const std::vector<std::string> tokens = card.TokenStrings();
    for (const std::string& token : tokens) Require(IsCleanToken(token));
    const std::string joined = card.JoinTokens();
    Require(joined.size() <= line.size());

    std::string previous = "1";
    const std::size_t checked = std::min(tokens.size(), kCheckedTokens);
    for (std::size_t index = 0; index < checked; ++index) {
        const std::string& token = tokens[index];
        const std::string number = FormatSpiceNumber(ParseSpiceNumber(token));
        Require(number.find(',') == std::string::npos);
        if (IsSpiceNumber(token) && IsSpiceNumber(previous)) {
            RequireDeckValue(AddExpr(previous, token));
            RequireDeckValue(SubtractExpr(previous, token));
            RequireDeckValue(MultiplyExpr(previous, token));
            RequireDeckValue(DivideExpr(previous, token));
            RequireDeckValue(SqrtExpr(token));
            RequireDeckValue(NegateExpr(token));
        }
        (void)SubtractExpr(previous, token);
        (void)card.Value(token);
        previous = token;
    }

    std::string rest(line.substr(0, kExtractedPrefix));
    while (!ExtractToken(rest, true).empty()) {
    }
    Require(rest.empty());
    return 0;
}
