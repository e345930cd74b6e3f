// Subcircuit definitions and instances: ideal transformers, primitive wrappers and Zener and MOSFET models
// are replaced as a whole; every other definition is converted card by card.
#include "corvane/QuellinPrimitiveName.h"
#include "quellin/QuellinHandlers.h"
#include "quellin/QuellinModels.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {
namespace {

// The index of "PARAMS:", turned into "vars:", or the token count when the card has no parameters.
int MarkParameters(TSpiceCard& card) {
    // IndexOf gives a negative index when the card has no "PARAMS:", so every token after the name
    // is a pin. For example, in ".SUBCKT X a b PARAMS: R=1" the index is 4, that token becomes
    // "vars:", and the pins are tokens 2 and 3.
    const int index = card.IndexOf("PARAMS:");
    if (index < 0) return card.Count();
    card.SetToken(index, "vars:");
    return index;
}

// What a recognised definition is replaced with, between its head and its .ENDS line.
struct TSubcktDefinition {
    // A reference to the shared context, so the replacers can move its LineIndex and append to its
    // Extra lines for the card being converted.
    TCardContext& Context;
    std::string Name;     // as written, with a "%REF%$" prefix
    std::string BaseName; // without it
    // The tokens between the name and "vars:" (or the end of the card), that is, the marker index
    // minus 2.
    int Pins;
    int End; // line of the closing .ENDS
};

// The hint every built-in equivalent gives; the body is skipped, the .ENDS line closes the head.
void UseBuiltInEquivalent(const TSubcktDefinition& definition) {
    definition.Context.BackEnd.ReportCardMessage(kMessageHint, "Using built-in Quellin equivalent of " +
                                                                   definition.BaseName + " model");
}

// Raising the depth here matches the decrement that the .ENDS handler makes later. Setting
// LineIndex to the line before .ENDS is what skips the body.
void EnterReplacedDefinition(const TSubcktDefinition& definition) {
    ++definition.Context.BackEnd.SubcktDepth;
    definition.Context.LineIndex = definition.End - 1;
}

// Transformers need all their winding pins; a definition with fewer is converted as it stands.
bool HasWindingPins(const TSubcktDefinition& definition, int needed) {
    if (definition.Pins >= needed) return true;
    definition.Context.BackEnd.ReportCardMessage(kMessageError, "Transformer subcircuit " + definition.Name +
                                                                    " needs " + std::to_string(needed) +
                                                                    " pins");
    // Returning false lets the later replacers try this definition; if none matches, it is
    // converted card by card.
    return false;
}

// Tokens 2 and 3 are the primary pins and tokens 4 and 5 the secondary pins, already mapped. The
// turns ratio is left to the definition's RATIO parameter.
bool ReplaceIdealTransformer(const TSubcktDefinition& definition) {
    if (!SameText(definition.BaseName, "IDEALTRANS")) return false;
    if (!HasWindingPins(definition, 4)) return false;
    const TSpiceCard& card = definition.Context.Card;
    definition.Context.Extra.push_back("!Tx N_WIND=2 " + card.GetToken(2) + " " + card.GetToken(3) +
                                       " N1=1 " + card.GetToken(4) + " " + card.GetToken(5) + " N2={RATIO}");
    UseBuiltInEquivalent(definition);
    EnterReplacedDefinition(definition);
    return true;
}

// The centre tap is a node of the definition's own: the smallest number from 6 on that no pin holds.
std::string CentreTapNode(const TSpiceCard& card) {
    // Every token on the card is collected, upper-cased, including the name and the parameters. A
    // number written anywhere on the head is therefore avoided, not just a pin. With pins 1 to 5
    // the tap is 6; if some token is also "6", the tap is 7.
    std::unordered_set<std::string> tokens;
    for (int i = 0; i < card.Count(); ++i) tokens.insert(UpperCase(card.TokenView(i)));
    int node = 6;
    while (tokens.contains(std::to_string(node))) ++node;
    return std::to_string(node);
}

// Five pins occupy tokens 2 to 6. Tokens 2 and 3 are the primary ends, and token 5 is the shared
// middle of the secondary. The primary is split into two halves of NP/2 turns each, joined at the
// new tap node.
bool ReplaceCentreTappedTransformer(const TSubcktDefinition& definition) {
    if (!SameText(definition.BaseName, "IDEALTRANSCT")) return false;
    if (!HasWindingPins(definition, 5)) return false;
    const TSpiceCard& card = definition.Context.Card;
    const std::string tap = CentreTapNode(card);
    // The .VAR line goes first so that NP2 is defined before the two transformer lines that use
    // it.
    definition.Context.Extra.insert(definition.Context.Extra.end(),
                                    {".VAR NP2={NP/2}",
                                     "!Tx N_WIND=2 " + card.GetToken(2) + " " + tap + " N1={NP2} " +
                                         card.GetToken(4) + " " + card.GetToken(5) + " N2={NS1}",
                                     "!Tx N_WIND=2 " + tap + " " + card.GetToken(3) + " N1={NP2} " +
                                         card.GetToken(5) + " " + card.GetToken(6) + " N2={NS2}"});
    UseBuiltInEquivalent(definition);
    EnterReplacedDefinition(definition);
    return true;
}

// IDEAL3W, IDEAL4W and IDEAL5W need two pins per winding. Winding j takes tokens 2j and 2j+1. For
// IDEAL3W the result is "!Tx N_WIND=3 t2 t3 N1=1 t4 t5 N2={RATIO1} t6 t7 N3={RATIO2}".
bool ReplaceMultiWindingTransformer(const TSubcktDefinition& definition) {
    int windings = 0;
    for (const int count : {3, 4, 5})
        if (SameText(definition.BaseName, "IDEAL" + std::to_string(count) + "W")) windings = count;
    if (windings == 0) return false;
    if (!HasWindingPins(definition, 2 * windings)) return false;
    const TSpiceCard& card = definition.Context.Card;
    std::string line =
        "!Tx N_WIND=" + std::to_string(windings) + " " + card.GetToken(2) + " " + card.GetToken(3) + " N1=1";
    for (int j = 2; j <= windings; ++j)
        line += " " + card.GetToken(2 * j) + " " + card.GetToken(2 * j + 1) + " N" + std::to_string(j) +
                "={RATIO" + std::to_string(j - 1) + "}";
    definition.Context.Extra.push_back(std::move(line));
    UseBuiltInEquivalent(definition);
    EnterReplacedDefinition(definition);
    return true;
}

// Exact spellings, letter case included, choose the first value; anything else the second.
void RewriteItem(TSpiceCard& card, std::string_view name, std::string_view exact, std::string_view whenExact,
                 std::string_view otherwise) {
    // The whole token, "name=value", is compared with the exact text. For example, "LOGIC=-1"
    // becomes "LOGIC=NEG", while "LOGIC=1" or "logic=-1" becomes "LOGIC=POS". A missing item is
    // left absent.
    const int index = card.IndexOfName(name);
    if (index < 0) return;
    card.SetToken(index, std::string(name) + "=" +
                             std::string(card.GetToken(index) == exact ? whenExact : otherwise));
}

// A wrapper of one of the simulator's own primitives becomes that primitive's model card.
bool ReplacePrimitiveWrapper(const TSubcktDefinition& definition) {
    std::string instance;
    std::string type;
    // A base name that does not parse as instance and type means this is not a wrapper, and the
    // next replacer is tried.
    if (!ParseQuellinPrimitiveName(definition.BaseName, instance, type)) return false;
    TSpiceCard& card = definition.Context.Card;
    // The pins and the "vars:" marker go in one step: a wrapper may have very many pins.
    std::vector<std::string> tokens = card.TokenStrings();
    // The search starts at token 3, or at the end of a shorter card, so the name and the first pin
    // are never taken for the marker. Without a marker, no items are copied.
    const auto marker =
        std::find_if(tokens.begin() + std::min<std::ptrdiff_t>(3, std::ssize(tokens)), tokens.end(),
                     [](const std::string& token) { return SameText(token, "vars:"); });
    // The head card is rebuilt in place as ".MODEL instance type items…", with all pins dropped.
    card.Clear();
    card.Add(".MODEL");
    card.Add(instance);
    card.Add(type);
    for (auto token = marker == tokens.end() ? marker : marker + 1; token != tokens.end(); ++token)
        card.Add(std::move(*token));
    // The instance side converts IC itself, so the model card keeps no IC item.
    RemoveParameter(card, "IC");
    RewriteItem(card, "LOGIC", "LOGIC=-1", "NEG", "POS");
    RewriteItem(card, "IFLOW", "IFLOW=2", "BIDIR", "UNIDIR");
    RewriteItem(card, "TRIG_COND", "TRIG_COND=1", "1_TO_0", "0_TO_1");
    // Unlike EnterReplacedDefinition, the depth is not raised and LineIndex lands on the .ENDS
    // line itself, so that line is passed over along with the body.
    definition.Context.LineIndex = definition.End;
    return true;
}

// Copies the head (the current LineIndex) through the .ENDS line inclusive, so the emitters see
// the whole definition.
TLineList DefinitionLines(const TSubcktDefinition& definition) {
    TLineList lines;
    for (int i = definition.Context.LineIndex; i <= definition.End; ++i)
        lines.emplace_back(definition.Context.Deck[i]);
    return lines;
}

bool ReplaceZenerSubcircuit(const TSubcktDefinition& definition) {
    TDeckLookups& lookups = definition.Context.Lookups;
    const int head = definition.Context.LineIndex;
    // A Zener model is recognised only with exactly two pins and exactly two diode lines between
    // the head and .ENDS.
    if (definition.Pins != 2 || lookups.CountDiodeLines(head, definition.End) != 2) return false;
    EmitZenerEquivalent(definition.Context.BackEnd, definition.Context.Card, DefinitionLines(definition),
                        definition.Name, definition.Context.Extra);
    EnterReplacedDefinition(definition);
    return true;
}

bool ReplaceMosfetSubcircuit(const TSubcktDefinition& definition) {
    TDeckLookups& lookups = definition.Context.Lookups;
    const int head = definition.Context.LineIndex;
    // One or two MOSFET lines and three or four pins are required. The channel defaults to NMOS
    // unless a MOS model line is found, in which case its token 2 is taken, for example "PMOS"
    // from ".MODEL M1 PMOS …".
    const int mosfets = lookups.CountMosfetLines(head, definition.End);
    if (mosfets < 1 || mosfets > 2 || definition.Pins < 3 || definition.Pins > 4) return false;
    std::string channelType = "NMOS";
    if (const int model = lookups.FindMosModelLine(head, definition.End); model >= 0) {
        TSpiceCard modelCard;
        modelCard.ParseLine(definition.Context.Deck[model]);
        channelType = modelCard.GetToken(2);
    }
    EmitMosfetEquivalent(definition.Context.BackEnd, definition.Context.Card, DefinitionLines(definition),
                         channelType, definition.Name, definition.Context.Extra);
    EnterReplacedDefinition(definition);
    return true;
}

void ConvertSubcktDefinition(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    // The name is read before MakeSafeName, so messages and the replacers see it as written.
    const std::string name = card.GetToken(1);
    // Marking parameters first bounds the pin range that MapNodes maps, so "vars:" and the items
    // after it are never mapped as nodes.
    const int parameters = MarkParameters(card);
    TQuellinBackEnd::MakeSafeName(card, 1);
    backEnd.MapNodes(card, 2, parameters - 1);
    const int end = context.Lookups.SubcktEnd(context.LineIndex);
    // With no .ENDS, the depth is not raised, so no later decrement is expected.
    if (end < 0) {
        backEnd.ReportCardMessage(kMessageError, "Subcircuit " + name + " unterminated");
        return;
    }
    // Stripping "%REF%$" removes its 6 characters; BaseName is what the replacers match on.
    const TSubcktDefinition definition{context, name,
                                       std::string(std::string_view(name).starts_with("%REF%$")
                                                       ? std::string_view(name).substr(6)
                                                       : std::string_view(name)),
                                       parameters - 2, end};
    // Replacers are tried in this order, and the first one that returns true wins. A transformer
    // with too few pins reports its error, and the remaining replacers still try the definition.
    if (ReplaceIdealTransformer(definition) || ReplaceCentreTappedTransformer(definition) ||
        ReplaceMultiWindingTransformer(definition) || ReplacePrimitiveWrapper(definition) ||
        ReplaceZenerSubcircuit(definition) || ReplaceMosfetSubcircuit(definition))
        return;
    ++backEnd.SubcktDepth; // an ordinary definition: its body follows card by card
}

void ConvertSubcktEnd(TCardContext& context) {
    // The name after .ENDS is optional; when present, it is made safe the same way the head's name
    // was.
    if (context.Card.Count() > 1) TQuellinBackEnd::MakeSafeName(context.Card, 1);
    // A stray .ENDS must not make a later definition's messages point at top-level parts.
    context.BackEnd.SubcktDepth = std::max(0, context.BackEnd.SubcktDepth - 1);
}

bool IsCurrentSwitchPrimitive(std::string_view type) {
    return SameText(type, "ICQPOS") || SameText(type, "ICQNEG");
}

bool IsSwitchPrimitive(std::string_view type) {
    return SameText(type, "VCQPOS") || SameText(type, "VCQNEG") || IsCurrentSwitchPrimitive(type);
}

// On an instance card, pins run from token 1 to the marker index minus 2, and the subcircuit name
// sits just before the marker. For "X1 a b sub vars: k=1" the marker is 4, the pins are tokens 1
// and 2, and the name is token 3.
void ConvertSubcktInstance(TCardContext& context) {
    TSpiceCard& card = context.Card;
    const int parameters = MarkParameters(card);
    int lastNode = parameters - 2;
    int namePosition = parameters - 1;
    std::string instance;
    std::string type;
    if (ParseQuellinPrimitiveName(card.GetToken(namePosition), instance, type)) {
        // The first two characters of the instance name are dropped. Devices starting with C, D, L
        // or R, in either case, get a "!" prefix; for example, "XQC5" becomes "!C5".
        std::string device = card.GetToken(0).substr(std::min<std::size_t>(2, card.GetToken(0).size()));
        if (!device.empty() && std::string_view("CDLRcdlr").find(device[0]) != std::string_view::npos)
            device.insert(0, "!");
        card.SetToken(0, std::move(device));
        card.SetToken(namePosition, instance);
        // Removes the "vars:" marker itself; the items after it move down by one.
        if (card.Count() > parameters) card.Delete(parameters);
        const int initialState = card.IndexOfName("IC");
        // For switch primitives, exactly "IC=0" (compared with SameText) becomes IC=OPEN, and any
        // other IC value becomes IC=CLOSE.
        if (IsSwitchPrimitive(type) && initialState >= 0)
            card.SetToken(initialState,
                          SameText(card.GetToken(initialState), "IC=0") ? "IC=OPEN" : "IC=CLOSE");
        // In "X1 a b c d name" (no marker, parameters 6), token 3 becomes the owner of c and token
        // 4 is dropped. The name moves to token 4 and only a and b remain nodes, hence lastNode is
        // parameters-4.
        if (IsCurrentSwitchPrimitive(type)) {
            // The control is the sense source that the internal node name carries.
            card.SetToken(3, GetInternalNodeOwner(card.GetToken(3)));
            card.Delete(4);
            lastNode = parameters - 4;
            namePosition = parameters - 2;
        }
        // Everything after the IC item is dropped, so IC ends the card.
        if (const int state = card.IndexOfName("IC"); state >= 0)
            while (card.Count() > state + 1) card.Delete(card.Count() - 1);
    }
    context.BackEnd.MapNodes(card, 1, lastNode);
    TQuellinBackEnd::MakeSafeName(card, namePosition);
}

void ConvertNodeMap(TCardContext& context) {
    TSpiceCard& card = context.Card;
    // The leading character is replaced by "." and only token 2 is mapped as a node.
    card.SetToken(0, "." + card.GetToken(0).substr(1));
    context.BackEnd.MapNodes(card, 2, 2);
}

} // namespace

// Keywords are matched by their leading token; every card whose device letter is X goes to the
// instance converter.
void RegisterSubcircuitHandlers(THandlerTable& table) {
    table.AddKeyword(".SUBCKT", ConvertSubcktDefinition);
    table.AddKeyword(".ENDS", ConvertSubcktEnd);
    table.AddKeyword("*NODE_MAP", ConvertNodeMap);
    table.AddDevice('X', ConvertSubcktInstance);
}

} // namespace corvane
