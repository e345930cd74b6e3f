#include "corvane/CorvaneFrontEnd.h"

#include "netlist/DeckIndex.h"
#include "netlist/ParameterEdits.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "simulator/SimulationScripts.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <optional>
#include <unordered_map>

namespace corvane {
namespace {

// The default off-resistance of a switch: the inverse of the back end's minimum conductance of 1e-12.
constexpr long double kMinimumConductance = 1e-12L;

// What a card handler works on while one model text is converted.
struct TModelCards {
    explicit TModelCards(const TLineList& lines) : Lines(lines) {}
    const TLineList& Lines;
    int LineIndex = 0;
    TSpiceCard Card;
    TSpiceCard ModelCard;
    std::optional<TDeckIndex> Index; // built on the first card that looks up a model
};

using TCardHandler = void (*)(TModelCards&);

void ReplaceTokens(TSpiceCard& card, std::vector<std::string>& tokens) {
    card.Clear();
    for (std::string& token : tokens) card.Add(std::move(token));
}

// A token such as 1=0: the tokenizer leaves it of an item written V(1)=0, with the V before it.
bool IsNodeValueItem(std::string_view token) {
    const std::size_t equals = token.find('=');
    return equals != std::string_view::npos && equals > 0;
}

// .IC 1 0 OUT 5 becomes .IC V(1)=0 V(OUT)=5. An item already written V(1)=0 reaches us as V and 1=0 and is
// put back together as it was, not paired as a node called V. Built anew in one pass: deleting each partner
// would move the rest of a long card every time.
void ConvertNodePairs(TModelCards& cards) {
    const std::vector<std::string> tokens = cards.Card.TokenStrings();
    std::vector<std::string> items{tokens.front()};
    std::size_t i = 1;
    while (i < tokens.size()) {
        const std::string& token = tokens[i];
        const bool hasPartner = i + 1 < tokens.size();
        if (hasPartner && SameText(token, "V") && IsNodeValueItem(tokens[i + 1])) {
            const std::string& item = tokens[i + 1];
            const std::size_t equals = item.find('=');
            items.push_back(token + "(" + item.substr(0, equals) + ")" + item.substr(equals));
            i += 2;
        } else if (hasPartner && !StartsWithText(token, "V(")) {
            items.push_back("V(" + token + ")=" + tokens[i + 1]);
            i += 2;
        } else {
            items.push_back(token);
            ++i;
        }
    }
    ReplaceTokens(cards.Card, items);
}

// Corvane switch models take thresholds VON and VOFF; the host's take a threshold and a hysteresis.
void ConvertSwitchModel(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    if (!SameText(card.GetToken(2), "SW") && !SameText(card.GetToken(2), "VSWITCH")) return;
    card.SetToken(2, "SW");
    PlaceParameter(card, "RON", 3, "1.0");
    PlaceParameter(card, "ROFF", 4, FormatSpiceNumber(1.0L / kMinimumConductance));
    PlaceParameter(card, "VON", 5, "1.0");
    PlaceParameter(card, "VOFF", 6, "0.0");
    const std::string on = card.ValueFromIndex(5);
    const std::string off = card.ValueFromIndex(6);
    card.SetToken(5, "VT=" + on);
    card.SetToken(6, "VH=" + SubtractExpr(on, off));
}

// The back end turns the comment back into the command.
void CommentNodeMap(TModelCards& cards) {
    cards.Card.SetToken(0, "*" + cards.Card.GetToken(0).substr(1));
}

// The host's bridges take their single connections in brackets: in becomes [in].
void BracketBridgeConnections(TModelCards& cards) {
    TSpiceCard& card = cards.Card;
    const int colon = card.IndexOf(":");
    const std::string& modelName = card.GetToken(colon >= 0 ? colon - 1 : card.Count() - 1);
    if (!cards.Index) cards.Index.emplace(cards.Lines);
    const int modelLine = cards.Index->FindModel(modelName, cards.LineIndex);
    if (modelLine < 0) return; // nothing says it is a bridge, so the card stays as written
    cards.ModelCard.ParseLine(cards.Lines[static_cast<std::size_t>(modelLine)]);
    const std::string& type = cards.ModelCard.GetToken(2);
    if (!SameText(type, "adc_bridge") && !SameText(type, "dac_bridge")) return;
    for (const int connection : {1, 2}) {
        const std::string& token = card.GetToken(connection);
        if (!token.empty() && !token.starts_with('[')) card.SetToken(connection, "[" + token + "]");
    }
}

// X1 A B MYSUB PINNAMES: IN OUT PARAMS: G=2 becomes X1 A B MYSUB PARAMS: G=2.
void RemovePinNames(TModelCards& cards) {
    const std::vector<std::string> tokens = cards.Card.TokenStrings();
    const int pinNames = cards.Card.IndexOf("PINNAMES:");
    if (pinNames < 0) return;
    std::vector<std::string> kept(tokens.begin(), tokens.begin() + pinNames);
    auto rest = tokens.begin() + pinNames;
    while (rest != tokens.end() && !SameText(*rest, "PARAMS:")) ++rest;
    kept.insert(kept.end(), rest, tokens.end());
    ReplaceTokens(cards.Card, kept);
}

const std::unordered_map<std::string, TCardHandler>& KeywordHandlers() {
    static const std::unordered_map<std::string, TCardHandler> handlers = {
        {".IC", ConvertNodePairs},
        {".MODEL", ConvertSwitchModel},
        {".NODE_MAP", CommentNodeMap},
        {".NODESET", ConvertNodePairs},
    };
    return handlers;
}

// Device letters count in upper case only: the library dialect writes its devices so.
const std::unordered_map<char, TCardHandler>& DeviceHandlers() {
    static const std::unordered_map<char, TCardHandler> handlers = {
        {'A', BracketBridgeConnections},
        {'X', RemovePinNames},
    };
    return handlers;
}

TCardHandler FindHandler(const std::string& name) {
    if (name.front() == '.') {
        const auto found = KeywordHandlers().find(UpperCase(name));
        return found != KeywordHandlers().end() ? found->second : nullptr;
    }
    const auto found = DeviceHandlers().find(name.front());
    return found != DeviceHandlers().end() ? found->second : nullptr;
}

// Line breaks and other control characters in the values would put lines of their own into the deck the
// simulator pre-processes; the values are blank-separated items, so blanks keep their meaning.
std::string SingleLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return line;
}

} // namespace

bool ExpandVarsSubcircuit(TLineList& lines, std::string_view newName, std::string_view values,
                          const TPreProcessor& preProcess) {
    if (lines.empty()) return true;
    TSpiceCard card;
    card.ParseLine(lines.front());
    const int vars = card.IndexOf("VARS:");
    if (vars < 0) return true;
    const std::string name = card.GetToken(1);
    // .SUBCKT MYSUB 1 2 becomes the instance Xx 1 2 MYSUB of the temporary deck.
    std::vector<std::string> call = card.TokenStrings();
    call.resize(static_cast<std::size_t>(vars));
    if (call.empty()) call.emplace_back();
    call.front() = "Xx";
    call.push_back(name);
    call.erase(call.begin() + 1);
    ReplaceTokens(card, call);
    lines.insert(lines.begin(), {name, card.JoinTokens() + " VARS: " + SingleLine(values)});
    lines.emplace_back(".END");
    if (!preProcess(lines)) return false;

    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(2, lines.size()));
    while (!lines.empty() && (lines.back().empty() || SameText(TrimControls(lines.back()), ".END")))
        lines.pop_back();
    if (lines.empty()) return true; // nothing came back: the conversion gives an empty text
    // An empty name from the host would leave the header without one; the expanded name is kept then.
    if (newName.empty()) return true;
    for (std::string* line : {&lines.front(), &lines.back()}) {
        card.ParseLine(*line);
        card.SetToken(1, std::string(newName));
        *line = card.JoinTokens();
    }
    return true;
}

std::optional<TLineList> PrepareModelLines(std::string_view model, std::string_view newName,
                                           std::string_view values, const TPreProcessor& preProcess) {
    TLineList lines = SplitLines(model);
    if (ContainsText(model, "vars:") && !ExpandVarsSubcircuit(lines, newName, values, preProcess))
        return std::nullopt;
    JoinContinuationLines(lines);
    return lines;
}

HResult ConvertModelText(const WideString& model, const WideString& newName, const WideString& values,
                         WideString& converted, const TModelConversion& convert) {
    WideString().swap(converted);
    const HResult status = ComBoundary(
        [&] { converted = Utf8ToWide(convert(WideToUtf8(model), WideToUtf8(newName), WideToUtf8(values))); });
    if (status != kOk) WideString().swap(converted);
    return status;
}

std::string TCorvaneFrontEnd::Convert(std::string_view model, std::string_view modelName,
                                      std::string_view varsValues) const {
    const std::optional<TLineList> lines = PrepareModelLines(model, modelName, varsValues, preProcess_);
    if (!lines) return {};
    TModelCards cards(*lines);
    TOutputText output(model.size());
    for (int i = 0; i < static_cast<int>(lines->size()); ++i) {
        const std::string& line = (*lines)[static_cast<std::size_t>(i)];
        cards.LineIndex = i;
        cards.Card.ParseLine(line);
        if (cards.Card.Count() == 0) {
            output.WriteLine(line);
            continue;
        }
        if (const TCardHandler handler = FindHandler(cards.Card.GetToken(0))) handler(cards);
        if (cards.Card.Count() > 0) WriteCard(output, cards.Card);
    }
    return output.Finish();
}

HResult TCorvaneFrontEnd::ConvertModel(const WideString& model, const WideString& modelName,
                                       const WideString& varsValues, WideString& converted) {
    return ConvertModelText(model, modelName, varsValues, converted,
                            [this](std::string_view text, std::string_view name, std::string_view values) {
                                return Convert(text, name, values);
                            });
}

ComPtr<ISimFrontEnd> CreateCorvaneFrontEnd(TPreProcessor preProcess) {
    return ComPtr<ISimFrontEnd>::Share(new TCorvaneFrontEnd(std::move(preProcess)));
}

ComPtr<ISimFrontEnd> CreateCorvaneFrontEnd() {
    return CreateCorvaneFrontEnd(PreProcessNetlistLines);
}

} // namespace corvane
