// Card handlers for the ordinary device cards and the device kinds the simulator lacks.
#include "quellin/QuellinHandlers.h"

namespace corvane {
namespace {

void RemoveTokensAfter(TSpiceCard& card, int index) {
    while (card.Count() > index + 1) card.Delete(card.Count() - 1);
}

// Semiconductor devices call the subcircuit that their model becomes. Renamed only after MapNodes, so that a
// missing node is reported under the designator the schematic knows.
void RenameAsSubcircuitInstance(TSpiceCard& card) {
    card.SetToken(0, "X$" + card.GetToken(0));
}

void ReplaceSwitchState(TSpiceCard& card) {
    if (const int on = card.IndexOf("ON"); on >= 0) card.SetToken(on, "IC=CLOSE");
    if (const int off = card.IndexOf("OFF"); off >= 0) card.SetToken(off, "IC=OPEN");
}

void ConvertResistor(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    if (card.Count() <= 3) return;
    if (IsSpiceValue(card.GetToken(3))) {
        RemoveTokensAfter(card, 3);
        return;
    }
    RenameAsSubcircuitInstance(card);
    TQuellinBackEnd::MakeSafeName(card, 3);
    card.Insert(4, "vars:");
    if (IsSpiceValue(card.GetToken(5))) card.SetToken(5, "RSH=" + card.GetToken(5));
}

void ConvertCapacitor(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    const std::string initialVoltage = card.Value("IC");
    // A card without value or model has nothing more to convert (inserting "vars:" would need token 3).
    if (card.Count() <= 3) return;
    if (IsSpiceValue(card.GetToken(3))) {
        RemoveTokensAfter(card, 3);
        if (!initialVoltage.empty()) card.Add("IC=" + initialVoltage);
        return;
    }
    RenameAsSubcircuitInstance(card);
    TQuellinBackEnd::MakeSafeName(card, 3);
    card.Insert(4, "vars:");
    if (IsSpiceValue(card.GetToken(5))) {
        card.SetToken(5, "CJ=" + card.GetToken(5));
        card.Add("CJSW=0");
    }
}

void ConvertInductor(TCardContext& context) {
    context.BackEnd.MapNodes(context.Card, 1, 2);
}

// The mutual inductance k*sqrt(L1*L2), with the inductances taken from their cards in the same scope.
void ConvertCoupling(TCardContext& context) {
    TSpiceCard& card = context.Card;
    std::string ratio = "1";
    TSpiceCard inductor;
    for (const int position : {1, 2}) {
        const std::string& name = card.GetToken(position);
        const int line = context.Lookups.FindDeviceInScope(name, context.LineIndex);
        // Its part of the product is missing: the coupling comes out as if that inductance were 1 H.
        if (line < 0) {
            context.BackEnd.ReportNetlistMessage(kMessageError, TQuellinBackEnd::CardName(card),
                                                 "Coupled inductor " + name + " not found");
            continue;
        }
        inductor.ParseLine(context.Deck[line]);
        if (inductor.Count() > 3) ratio = MultiplyExpr(ratio, inductor.GetToken(3));
    }
    card.SetToken(0, "M-" + card.GetToken(1) + "-" + card.GetToken(2));
    card.Delete(2);
    card.Delete(1);
    card.SetToken(1, MultiplyExpr(card.GetToken(1), SqrtExpr(ratio)));
}

void ConvertDiode(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    RenameAsSubcircuitInstance(card);
    TQuellinBackEnd::MakeSafeName(card, 3);
    const std::string initialVoltage = card.Value("IC");
    RemoveTokensAfter(card, 3);
    if (!initialVoltage.empty()) {
        card.Add("vars:");
        card.Add("IC=" + initialVoltage);
    }
}

bool IsSubstrateNode(const TSpiceCard& card) {
    const std::string& next = card.GetToken(5);
    return !next.empty() && next.find('=') == std::string::npos && !SameText(next, "OFF") &&
           !IsSpiceValue(next);
}

void ConvertBipolar(TCardContext& context) {
    TSpiceCard& card = context.Card;
    // With a substrate node the model is token 5; the subcircuit has no substrate pin.
    if (IsSubstrateNode(card)) card.Delete(4);
    context.BackEnd.MapNodes(card, 1, 3);
    RenameAsSubcircuitInstance(card);
    TQuellinBackEnd::MakeSafeName(card, 4);
    RemoveTokensAfter(card, 4);
}

void ConvertMosfet(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 3);
    RenameAsSubcircuitInstance(card);
    card.Delete(4);
    TQuellinBackEnd::MakeSafeName(card, 4);
    RemoveTokensAfter(card, 4);
}

void ConvertVoltageSwitch(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 4);
    TQuellinBackEnd::MakeSafeName(card, 5);
    ReplaceSwitchState(card);
}

void ConvertCurrentSwitch(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2); // before the renaming, as for the subcircuit instances
    const std::string& name = card.GetToken(0);
    std::string switchName = "S" + name.substr(1);
    // W1 becomes S1, unless the deck already has an S1 there.
    if (context.Lookups.FindDeviceInScope(switchName, context.LineIndex) >= 0) switchName = "S$" + name;
    card.SetToken(0, std::move(switchName));
    TQuellinBackEnd::MakeSafeName(card, 4);
    ReplaceSwitchState(card);
}

template <const char* Message> void Refuse(TCardContext& context) {
    context.BackEnd.ReportNetlistMessage(kMessageError, TQuellinBackEnd::CardName(context.Card), Message);
}

constexpr char kCodeModel[] = "XSPICE Code Models not supported by Quellin";
constexpr char kJfet[] = "JFET device not supported by Quellin";
constexpr char kLossyLine[] = "Lossy Transmission Line model not supported by Quellin";
constexpr char kLosslessLine[] = "Lossless Transmission Line model not supported by Quellin";
constexpr char kRcLine[] = "Uniform Distribued RC Line model not supported by Quellin";
constexpr char kMesfet[] = "MESFET model not supported by Quellin";

} // namespace

void RegisterDeviceHandlers(THandlerTable& table) {
    table.AddDevice('R', ConvertResistor);
    table.AddDevice('C', ConvertCapacitor);
    table.AddDevice('L', ConvertInductor);
    table.AddDevice('K', ConvertCoupling);
    table.AddDevice('D', ConvertDiode);
    table.AddDevice('Q', ConvertBipolar);
    table.AddDevice('M', ConvertMosfet);
    table.AddDevice('S', ConvertVoltageSwitch);
    table.AddDevice('W', ConvertCurrentSwitch);
    table.AddDevice('A', Refuse<kCodeModel>);
    table.AddDevice('J', Refuse<kJfet>);
    table.AddDevice('O', Refuse<kLossyLine>);
    table.AddDevice('T', Refuse<kLosslessLine>);
    table.AddDevice('U', Refuse<kRcLine>);
    table.AddDevice('Z', Refuse<kMesfet>);
}

} // namespace corvane
