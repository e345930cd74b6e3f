#include "quellin/QuellinFrontEnd.h"

#include "host/Messages.h"
#include "netlist/DeckIndex.h"
#include "netlist/InternalNodeNames.h"
#include "netlist/ParameterEdits.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "quellin/QuellinPrimitives.h"
#include "simulator/SimulationScripts.h"
#include "support/Text.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace corvane {
namespace {

// A gate type such as AND99999999 would generate a line per input; beyond this many inputs the type is
// passed through like any type the front end does not know.
constexpr int kMaxGateInputs = 1000;

// What a card handler works on while one model text is converted.
struct TModelCards {
    TModelCards(TLineList& lines, std::vector<bool>& marked) : Lines(lines), Marked(marked), Devices(lines) {}

    TLineList& Lines; // the pre-pass rewrites device lines in place; the main pass only reads them
    std::vector<bool>& Marked;
    int LineIndex = 0;
    TSpiceCard Card;
    TSpiceCard Device;    // a device line a card looks up
    TSpiceCard ModelCard; // the model line of a primitive instance
    TLineList Extra;
    TDeckIndex Devices;

    // Parses the device called name in the scope of the current line into Device; its line, or -1.
    int FindDevice(std::string_view name) {
        const int line = Devices.FindDevice(name, LineIndex);
        if (line >= 0) Device.ParseLine(Lines[static_cast<std::size_t>(line)]);
        return line;
    }

    // The primitive subcircuit name for model, whose line is parsed into ModelCard; none when the model has
    // no line in scope.
    std::optional<std::string> PrimitiveNameOf(const std::string& model) {
        if (!Models) Models.emplace(Lines);
        const int line = Models->FindModel(model, LineIndex);
        if (line < 0) return std::nullopt;
        ModelCard.ParseLine(Lines[static_cast<std::size_t>(line)]);
        return "QUELLIN_" + ModelCard.GetToken(2) + "_" + model;
    }

private:
    // Indexed on the first card that needs them; the pre-pass rewrites device lines only, which the index
    // allows.
    std::optional<TDeckIndex> Models;
};

using TModelHandler = void (*)(TModelCards&);

bool StartsWithLetter(std::string_view text) {
    return !text.empty() && UpperChar(text[0]) >= 'A' && UpperChar(text[0]) <= 'Z';
}

bool StartsWithV(std::string_view text) {
    return !text.empty() && UpperChar(text[0]) == 'V';
}

// !R1 gives the probe name V$$R1.
std::string ProbeName(std::string_view device) {
    return "V$" + ReplaceAll(device, "!", "$");
}

// ---- pre-pass

// The device whose current an F or H card senses gets a probe in the main pass.
void MarkControllingDevice(TModelCards& cards) {
    const std::string& control = cards.Card.GetToken(3);
    if (control.empty() || StartsWithV(control)) return;
    const int line = cards.Devices.FindDevice(control, cards.LineIndex);
    if (line >= 0) cards.Marked[static_cast<std::size_t>(line)] = true;
}

// Library texts have no schematic objects for messages to point at.
struct TLibraryMessages final : INetlistMessageSource {
    IHostNetlist* GetNetlist() const override { return nullptr; }
    int GetSubcktDepth() const override { return 0; }
};

// Token c - 1 of an instance is its model, c being the place of its IC item or the token count.
int ModelPosition(const TSpiceCard& card) {
    const int ic = card.IndexOfName("IC");
    return (ic >= 0 ? ic : card.Count()) - 1;
}

// The device a Q switch controls reaches its second node through the switch: that terminal becomes an
// internal node, which ConvertControlledSwitch connects. A switch whose model is not found stays as written,
// and so does its device.
void DetachControlledNode(TModelCards& cards) {
    const TSpiceCard& card = cards.Card;
    const std::string& controlled = card.GetToken(3);
    if (controlled.empty() || IsDigit(controlled[0])) return;
    const int line = cards.FindDevice(controlled);
    if (line < 0) return;
    const std::string& model = card.GetToken(ModelPosition(card));
    if (!cards.PrimitiveNameOf(model)) {
        ReportNetlistMessage(TLibraryMessages(), MessageKind::Error, card.GetToken(0),
                             "Model " + model + " of switch " + card.GetToken(0) + " not found: " +
                                 card.GetToken(0) + " and " + controlled + " left unchanged");
        return;
    }
    TSpiceCard& device = cards.Device;
    device.SetToken(2, MakeInternalNodeName(device.GetToken(0), device.GetToken(2)));
    cards.Lines[static_cast<std::size_t>(line)] = device.JoinTokens();
}

// ---- main pass: cards

void ReplaceVarsKeyword(TModelCards& cards) {
    const int vars = cards.Card.IndexOf("VARS:");
    if (vars >= 0) cards.Card.SetToken(vars, "params:");
}

// Token c - 1 of an instance is its model; an IC item at c is passed to the subcircuit as a parameter.
int InsertParamsBeforeIc(TSpiceCard& card) {
    const int ic = card.IndexOfName("IC");
    if (ic < 0) return card.Count();
    card.Insert(ic, "params:");
    return ic;
}

// !R5 a b RM becomes X$R5 a b QUELLIN_VPWLR_RM, with the model's expression parameters passed on. Without
// a model line in scope nothing says what the instance is, so the card stays as written, as a bridge does.
void ConvertPrimitiveInstance(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const TSpiceCard written = card;
    card.SetToken(0, "X$" + card.GetToken(0).substr(1));
    const int model = InsertParamsBeforeIc(card) - 1;
    const std::optional<std::string> primitive = cards.PrimitiveNameOf(card.GetToken(model));
    if (!primitive) {
        card = written;
        return;
    }
    card.SetToken(model, *primitive);
    const std::vector<std::string> items = cards.ModelCard.TokenStrings();
    for (std::size_t i = 3; i < items.size(); ++i) {
        const std::size_t equals = items[i].find('=');
        if (equals != std::string::npos && items[i].compare(equals + 1, 1, "{") == 0) card.Add(items[i]);
    }
}

// The auxiliary subcircuit of a transformer with windings windings: an ideal transformer of turns ratios.
void AddIdealTransformer(int windings, TLineList& extra) {
    const std::string name = "IDEAL" + std::to_string(windings) + "W";
    std::string header = ".SUBCKT " + name;
    for (int j = 1; j <= windings; ++j)
        header += " " + std::to_string(2 * j - 1) + " " + std::to_string(2 * j);
    header += " params:";
    std::string primary = "BP  1  2 I=(";
    for (int k = 1; k < windings; ++k) {
        header += " RATIO" + std::to_string(k) + "=1";
        primary += " -I(BS" + std::to_string(k) + ")*{RATIO" + std::to_string(k) + "}";
    }
    extra.push_back(header);
    extra.push_back(primary + " )");
    const auto padded = [](int value) { return (value < 10 ? " " : "") + std::to_string(value); };
    for (int k = 1; k < windings; ++k)
        extra.push_back("BS" + std::to_string(k) + " " + padded(2 * k + 1) + " " + padded(2 * k + 2) +
                        " V=( V(1,2)*{RATIO" + std::to_string(k) + "} )");
    extra.push_back(".ENDS " + name);
}

// !T1 a b c d N_WIND=2 N1=10 N2=20 becomes X$T1 a b c d IDEALTRANS params: RATIO=2, with the subcircuit after
// it.
void ConvertTransformer(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    card.SetToken(0, "X$" + card.GetToken(0).substr(1));
    const int windings = ParseIntegerValue(card.Value("N_WIND"), "N_WIND");
    const std::string primaryTurns = card.Value("N1");
    RemoveParameter(card, "N_WIND");
    RemoveParameter(card, "N1");
    if (windings == 2) {
        const std::string secondaryTurns = card.Value("N2");
        card.Insert(5, "IDEALTRANS");
        card.Insert(6, "params:");
        card.SetToken(7, "RATIO=" + DivideExpr(secondaryTurns, primaryTurns));
        cards.Extra.insert(cards.Extra.end(),
                           {".SUBCKT IDEALTRANS 1 2 3 4 params: RATIO=1", "BP  1 2 I=( -I(BS)*{RATIO} )",
                            "BS  3 4 V=( V(1,2)*{RATIO} )", ".ENDS IDEALTRANS"});
        return;
    }
    // A card with w windings has 2w nodes; a larger count could never be placed and would only make the
    // ratio items run away.
    if (windings < 0 || windings > card.Count())
        throw std::invalid_argument("N_WIND out of range: " + std::to_string(windings));
    // The turns items are read and dropped in one pass over the card, not one search per winding.
    std::unordered_map<std::string, int> turnsItems; // upper-cased N2..Nw -> first position
    for (int k = 2; k <= windings; ++k) turnsItems.emplace("N" + std::to_string(k), -1);
    for (int i = 0; i < card.Count(); ++i) {
        const auto item = turnsItems.find(UpperCase(card.NameFromIndex(i)));
        if (item != turnsItems.end() && item->second < 0) item->second = i;
    }
    std::vector<bool> dropped(static_cast<std::size_t>(card.Count()), false);
    std::vector<std::string> ratios;
    for (int k = 1; k < windings; ++k) {
        const int position = turnsItems.at("N" + std::to_string(k + 1));
        const std::string turns = position >= 0 ? card.ValueFromIndex(position) : std::string();
        if (position >= 0) dropped[static_cast<std::size_t>(position)] = true;
        ratios.push_back("RATIO" + std::to_string(k) + "=" + DivideExpr(turns, primaryTurns));
    }
    std::vector<std::string> tokens;
    for (int i = 0; i < card.Count(); ++i)
        if (!dropped[static_cast<std::size_t>(i)]) tokens.push_back(card.GetToken(i));
    tokens.insert(tokens.end(), ratios.begin(), ratios.end());
    card.Clear();
    for (std::string& token : tokens) card.Add(std::move(token));
    card.Insert(2 * windings + 1, "IDEAL" + std::to_string(windings) + "W");
    card.Insert(2 * windings + 2, "params:");
    AddIdealTransformer(windings, cards.Extra);
}

// E1 o 0 R5 10: the source is controlled by the voltage across R5.
void ConvertVoltageControlledSource(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const std::string& control = card.GetToken(3);
    if (!StartsWithLetter(control) && !control.starts_with('!')) return;
    if (cards.FindDevice(control) < 0) return;
    card.SetToken(3, cards.Device.GetToken(1));
    card.Insert(4, cards.Device.GetToken(2));
}

// The control current is that of the probe the pre-pass put on the controlling device.
void ConvertCurrentControlledSource(TModelCards& cards) {
    const std::string& control = cards.Card.GetToken(3);
    // A card too short to name its control is left as written.
    if (!control.empty() && !StartsWithV(control)) cards.Card.SetToken(3, ProbeName(control));
}

// ---- main pass: source waveforms, from named parameters to the positional form

void ReduceToValues(TSpiceCard& card, int first, int last) {
    for (int i = first; i <= last; ++i) {
        const std::string& token = card.GetToken(i);
        const std::size_t equals = token.find('=');
        if (equals != std::string::npos) card.SetToken(i, token.substr(equals + 1));
    }
}

void Parenthesise(TSpiceCard& card, int first, int last) {
    card.SetToken(first, "(" + card.GetToken(first));
    card.SetToken(last, card.GetToken(last) + ")");
}

std::vector<TParameterDefault> ZeroDefaults(std::initializer_list<const char*> names) {
    std::vector<TParameterDefault> items;
    for (const char* name : names) items.push_back({name, "0.0"});
    return items;
}

// Places the named values at 4, 5, ... and writes them as one bracketed positional list.
void WritePositional(TSpiceCard& card, std::initializer_list<const char*> names) {
    RemoveParameter(card, "OFF_UNTIL_DELAY");
    PlaceParameters(card, 4, ZeroDefaults(names));
    const int last = 3 + static_cast<int>(names.size());
    ReduceToValues(card, 4, last);
    Parenthesise(card, 4, last);
}

void ConvertExpSource(TSpiceCard& card) {
    WritePositional(card, {"V1", "V2", "DELAY_R", "TAU_R", "DELAY_F", "TAU_F"});
}

void ConvertSinSource(TSpiceCard& card) {
    WritePositional(card, {"VOFFSET", "APEAK", "FREQ", "TDELAY", "DAMP_COEF"});
}

// The pulse width is the duty ratio over the frequency, the period the inverse frequency.
void ConvertPulSource(TSpiceCard& card) {
    card.SetToken(3, "PULSE");
    RemoveParameter(card, "OFF_UNTIL_DELAY");
    PlaceParameters(card, 4, ZeroDefaults({"V1", "V2", "DELAY", "T_RISE", "T_FALL", "DRATIO", "FREQ"}));
    const std::string dutyRatio = card.ValueFromIndex(9);
    const std::string frequency = card.ValueFromIndex(10);
    ReduceToValues(card, 4, 8);
    card.SetToken(9, DivideExpr(dutyRatio, frequency));
    card.SetToken(10, DivideExpr("1.0", frequency));
    Parenthesise(card, 4, 10);
}

void ConvertPwlSource(TSpiceCard& card) {
    RemoveParameter(card, "NSEG");
    // Without any points there is nothing to bracket: the card stays as written.
    if (card.Count() <= 4) return;
    ReduceToValues(card, 4, card.Count() - 1);
    Parenthesise(card, 4, card.Count() - 1);
}

// A square wave is a pulse with zero edges and half the period high.
void ConvertSquSource(TSpiceCard& card) {
    card.SetToken(3, "PULSE");
    RemoveParameter(card, "OFF_UNTIL_DELAY");
    PlaceParameters(card, 4, ZeroDefaults({"V1", "V2", "DELAY"}));
    ReduceToValues(card, 4, 6);
    card.SetToken(4, "(" + card.GetToken(4));
    const std::string frequency = card.Value("FREQ");
    RemoveParameter(card, "FREQ");
    card.Add("0.0");
    card.Add("0.0");
    card.Add(DivideExpr("0.5", frequency));
    card.Add(DivideExpr("1.0", frequency) + ")");
}

void ConvertSourceWaveform(TModelCards& cards) {
    using TWaveform = void (*)(TSpiceCard&);
    static const std::unordered_map<std::string, TWaveform> waveforms = {
        {"EXP", ConvertExpSource}, {"PUL", ConvertPulSource}, {"PWL", ConvertPwlSource},
        {"SIN", ConvertSinSource}, {"SQU", ConvertSquSource},
    };
    const auto waveform = waveforms.find(UpperCase(cards.Card.GetToken(3)));
    if (waveform != waveforms.end()) waveform->second(cards.Card);
}

// M1-L1-L2 0.5u: a mutual inductance named after its inductors becomes K1-L1-L2 L1 L2 with the coupling
// factor. A name without the two inductors is a MOSFET of the host's SPICE and stays as written.
void ConvertCoupling(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const std::string name = "K" + card.GetToken(0).substr(1);
    const std::size_t first = name.find('-');
    const std::size_t second = first == std::string::npos ? first : name.find('-', first + 1);
    if (second == std::string::npos) return;
    const std::size_t third = name.find('-', second + 1);
    card.SetToken(0, name);
    card.Insert(1, name.substr(first + 1, second - first - 1));
    card.Insert(2, name.substr(second + 1, third == std::string::npos ? third : third - second - 1));
    std::string product = "1";
    for (const int inductor : {1, 2})
        if (cards.FindDevice(card.GetToken(inductor)) >= 0 && cards.Device.Count() > 3)
            product = MultiplyExpr(product, cards.Device.GetToken(3));
    card.SetToken(3, DivideExpr(card.GetToken(3), SqrtExpr(product)));
}

// Q1 a b R5 QM: the switch sits between R5's detached terminal and its node. A Q card whose model has no line
// in scope is a bipolar transistor of the host's SPICE, or unknown: it stays as written.
void ConvertControlledSwitch(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const TSpiceCard written = card;
    card.SetToken(0, "X$" + card.GetToken(0));
    const std::string& controlled = card.GetToken(3);
    if (!controlled.empty() && !IsDigit(controlled[0]) && cards.FindDevice(controlled) >= 0) {
        const std::string internalNode = cards.Device.GetToken(2);
        card.SetToken(3, internalNode);
        card.Insert(4, GetInternalNodeNet(internalNode));
    }
    const int ic = card.IndexOfName("IC");
    if (ic >= 0) card.SetToken(ic, SameText(card.GetToken(ic), "IC=CLOSE") ? "IC=1" : "IC=0");
    const int model = InsertParamsBeforeIc(card) - 1;
    const std::optional<std::string> primitive = cards.PrimitiveNameOf(card.GetToken(model));
    if (primitive)
        card.SetToken(model, *primitive);
    else
        card = written;
}

// A switch sensing the current of a V source is current-controlled; its initial state is a keyword.
void ConvertSwitch(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    if (StartsWithV(card.GetToken(3))) card.SetToken(0, "W" + card.GetToken(0));
    const int ic = card.IndexOfName("IC");
    if (ic >= 0) card.SetToken(ic, SameText(card.GetToken(ic), "IC=CLOSE") ? "ON" : "OFF");
}

// ---- main pass: model cards

// VCSW and ICSW models: threshold and hysteresis items renamed, a negative logic swaps the resistances.
void ConvertSwitchModel(TSpiceCard& card, std::string_view type, std::string_view threshold,
                        std::string_view hysteresis) {
    card.SetToken(2, std::string(type));
    for (const auto& [from, to] : {std::pair{std::string_view("TH"), threshold}, {"HYSTWD", hysteresis}}) {
        const int item = card.IndexOfName(from);
        if (item < 0)
            throw std::invalid_argument("switch model " + card.GetToken(1) + " has no " + std::string(from));
        card.SetToken(item, std::string(to) + "=" + card.ValueFromIndex(item));
    }
    if (SameText(card.Value("LOGIC"), "NEG")) SwapParameterValues(card, "RON", "ROFF");
    RemoveParameter(card, "LOGIC");
}

// The input count of an AND, NAND, NOR or OR gate type such as NAND3; 0 for any other type.
int GateInputs(std::string_view type) {
    for (const std::string_view gate : {"AND", "NAND", "NOR", "OR"}) {
        if (!StartsWithText(type, gate)) continue;
        const std::string_view count = type.substr(gate.size());
        if (count.empty() || !std::all_of(count.begin(), count.end(), IsDigit) || count.size() > 4) return 0;
        const int inputs = ParseIntegerValue(count, "input count");
        return inputs <= kMaxGateInputs ? inputs : 0;
    }
    return 0;
}

using TGenerator = void (*)(TSpiceCard&, const std::string&, TLineList&);

void MakeFixedDigitalSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra) {
    MakeDigitalSubckt(card, subcktName, extra);
}

const std::unordered_map<std::string, TGenerator>& PrimitiveGenerators() {
    static const std::unordered_map<std::string, TGenerator> generators = {
        {"CLK_DFF", MakeFixedDigitalSubckt},    {"CLK_JKFF", MakeFixedDigitalSubckt},
        {"CLK_SRFF", MakeFixedDigitalSubckt},   {"CLK_TFF", MakeFixedDigitalSubckt},
        {"INV", MakeFixedDigitalSubckt},        {"LATCH", MakeFixedDigitalSubckt},
        {"SRFF", MakeFixedDigitalSubckt},       {"XOR", MakeFixedDigitalSubckt},
        {"COMP", MakeComparatorSubckt},         {"ICQNEG", MakeControlledSwitchSubckt},
        {"ICQPOS", MakeControlledSwitchSubckt}, {"VCQNEG", MakeControlledSwitchSubckt},
        {"VCQPOS", MakeControlledSwitchSubckt}, {"IPWLR", MakePwlElementSubckt},
        {"PWLC", MakePwlElementSubckt},         {"PWLL", MakePwlElementSubckt},
        {"VPWLR", MakePwlElementSubckt},
    };
    return generators;
}

void ConvertModelCard(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const std::string type = UpperCase(card.GetToken(2));
    const std::string subcktName = "QUELLIN_" + card.GetToken(2) + "_" + card.GetToken(1);
    if (type == "VCSW") {
        ConvertSwitchModel(card, "SW", "VT", "VH");
    } else if (type == "ICSW") {
        ConvertSwitchModel(card, "CSW", "IT", "IH");
    } else if (const int inputs = GateInputs(type); inputs > 0) {
        MakeDigitalSubckt(card, subcktName, cards.Extra, inputs);
    } else if (const auto generator = PrimitiveGenerators().find(type);
               generator != PrimitiveGenerators().end()) {
        generator->second(card, subcktName, cards.Extra);
    }
}

// ---- dispatch

void DropCard(TModelCards& cards) {
    cards.Card.Clear();
}

void CommentNodeMap(TModelCards& cards) {
    cards.Card.SetToken(0, "*" + cards.Card.GetToken(0).substr(1));
}

void RenameVarLine(TModelCards& cards) {
    cards.Card.SetToken(0, ".PARAM");
}

// !C, !D, !L and !R elements use a primitive model; !T is a transformer given by turns.
void ConvertPrimitive(TModelCards& cards) {
    const std::string& name = cards.Card.GetToken(0);
    const char kind = name.size() > 1 ? name[1] : '\0';
    if (kind == 'C' || kind == 'D' || kind == 'L' || kind == 'R')
        ConvertPrimitiveInstance(cards);
    else if (kind == 'T')
        ConvertTransformer(cards);
}

const std::unordered_map<std::string, TModelHandler>& KeywordHandlers() {
    static const std::unordered_map<std::string, TModelHandler> handlers = {
        {".INIT", DropCard},           {".MODEL", ConvertModelCard},
        {".NODE_MAP", CommentNodeMap}, {".SUBCKT", ReplaceVarsKeyword},
        {".VAR", RenameVarLine},
    };
    return handlers;
}

// Device letters count in upper case only, as the library dialect writes them.
const std::unordered_map<char, TModelHandler>& DeviceHandlers() {
    static const std::unordered_map<char, TModelHandler> handlers = {
        {'!', ConvertPrimitive},
        {'E', ConvertVoltageControlledSource},
        {'G', ConvertVoltageControlledSource},
        {'F', ConvertCurrentControlledSource},
        {'H', ConvertCurrentControlledSource},
        {'I', ConvertSourceWaveform},
        {'V', ConvertSourceWaveform},
        {'M', ConvertCoupling},
        {'Q', ConvertControlledSwitch},
        {'S', ConvertSwitch},
        {'X', ReplaceVarsKeyword},
    };
    return handlers;
}

TModelHandler FindHandler(const std::string& name) {
    if (name.front() == '.') {
        const auto found = KeywordHandlers().find(UpperCase(name));
        return found != KeywordHandlers().end() ? found->second : nullptr;
    }
    const auto found = DeviceHandlers().find(name.front());
    return found != DeviceHandlers().end() ? found->second : nullptr;
}

// Only F, H and Q cards take part in the pre-pass. Before a card's first letter the tokenizer turns nothing
// but separators, brackets and commas into blanks, so any other first character rules the line out unparsed.
bool MayBeControlCard(std::string_view line) {
    for (const char c : line) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '(' || c == ')' || c == ',') continue;
        return c == 'F' || c == 'H' || c == 'Q';
    }
    return false;
}

// A zero-volt source in series with the device's second terminal: R1 a b 1k becomes R1 a V$R1$1 1k followed
// by V$R1 V$R1$1 b 0.
void AddCurrentProbe(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const std::string probe = ProbeName(card.GetToken(0));
    cards.Extra.push_back(probe + " " + probe + "$1 " + card.GetToken(2) + " 0");
    card.SetToken(2, probe + "$1");
}

} // namespace

std::string TQuellinFrontEnd::Convert(std::string_view model, std::string_view modelName,
                                      std::string_view varsValues) {
    markedLines_.clear();
    std::optional<TLineList> lines = PrepareModelLines(model, modelName, varsValues, preProcess_);
    if (!lines) return {};
    const int count = static_cast<int>(lines->size());
    markedLines_.assign(lines->size(), false);
    TModelCards cards(*lines, markedLines_);

    for (int i = 0; i < count; ++i) {
        const std::string& line = (*lines)[static_cast<std::size_t>(i)];
        if (!MayBeControlCard(line)) continue;
        cards.LineIndex = i;
        cards.Card.ParseLine(line);
        const char kind = cards.Card.Count() > 0 ? cards.Card.GetToken(0).front() : '\0';
        if (kind == 'F' || kind == 'H')
            MarkControllingDevice(cards);
        else if (kind == 'Q')
            DetachControlledNode(cards);
    }

    TOutputText output(model.size() + model.size() / 4);
    for (int i = 0; i < count; ++i) {
        const std::string& line = (*lines)[static_cast<std::size_t>(i)];
        cards.LineIndex = i;
        cards.Extra.clear();
        cards.Card.ParseLine(line);
        if (cards.Card.Count() == 0) {
            output.WriteLine(line);
            continue;
        }
        if (markedLines_[static_cast<std::size_t>(i)]) AddCurrentProbe(cards);
        if (const TModelHandler handler = FindHandler(cards.Card.GetToken(0))) handler(cards);
        if (cards.Card.Count() > 0) WriteCard(output, cards.Card);
        for (const std::string& extra : cards.Extra) output.WriteLine(extra);
    }
    return output.Finish();
}

HResult TQuellinFrontEnd::ConvertModel(const WideString& model, const WideString& modelName,
                                       const WideString& varsValues, WideString& converted) {
    return ConvertModelText(model, modelName, varsValues, converted,
                            [this](std::string_view text, std::string_view name, std::string_view values) {
                                return Convert(text, name, values);
                            });
}

ComPtr<ISimFrontEnd> CreateQuellinFrontEnd(TPreProcessor preProcess) {
    return ComPtr<ISimFrontEnd>::Share(new TQuellinFrontEnd(std::move(preProcess)));
}

ComPtr<ISimFrontEnd> CreateQuellinFrontEnd() {
    return CreateQuellinFrontEnd(PreProcessNetlistLines);
}

} // namespace corvane
