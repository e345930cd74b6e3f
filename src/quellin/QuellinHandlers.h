// The dispatch table of the Quellin card loop, filled by one registration function per handler file.
#pragma once

// The card handlers read and edit cards with these helpers.
#include "netlist/InternalNodeNames.h"
#include "netlist/ParameterEdits.h"
#include "netlist/SpiceNumbers.h"
#include "quellin/QuellinBackEnd.h"
#include "support/Text.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

class THandlerTable {
public:
    // Device cards, by first letter (letter case ignored); a second handler for a letter is refused.
    void AddDevice(char letter, TCardHandler handler);
    // Dot and star cards, by their whole keyword (letter case ignored); a second handler is refused.
    void AddKeyword(std::string_view keyword, TCardHandler handler);
    // The handler for a card whose token 0 is name; none for cards without one.
    TCardHandler Find(std::string_view name) const;

private:
    std::array<TCardHandler, 26> letters_{};
    std::unordered_map<std::string, TCardHandler> keywords_; // upper-cased keyword -> handler
};

// R, C, L, K, D, Q, M, S, W and the refused kinds A, J, O, T, U, Z.
void RegisterDeviceHandlers(THandlerTable& table);
// .OPTIONS, .PARAM, .IC, .NODESET, .TRAN, .AC, .POP, *PLOT and the dropped control cards.
void RegisterAnalysisHandlers(THandlerTable& table);
// B, E, G, F, H, I, V.
void RegisterSourceHandlers(THandlerTable& table);
// .MODEL.
void RegisterModelHandlers(THandlerTable& table);
// .SUBCKT, .ENDS, X and *NODE_MAP.
void RegisterSubcircuitHandlers(THandlerTable& table);

// The table of all handlers, built once.
const THandlerTable& QuellinHandlers();

} // namespace corvane
