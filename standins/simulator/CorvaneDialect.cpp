#include "standins/simulator/CorvaneDialect.h"

#include "netlist/DeckIndex.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "support/Text.h"

#include <functional>

namespace corvane::standin {
namespace {

// One card of the deck; a handler rewrites it for ngspice, or empties it to drop it.
struct CardContext {
    std::string& line;
    EngineDeck& deck;
};
using CardHandler = void (*)(CardContext&);

void DropCard(CardContext& card) {
    card.line.clear();
}

void DropGraph(CardContext& card) {
    ++card.deck.graphLines;
    card.line.clear();
}

// Rewrites the card from its tokens.
void ChangeTokens(std::string& line, const std::function<void(TSpiceCard&)>& change) {
    TSpiceCard card;
    card.ParseLine(line);
    change(card);
    line = card.JoinTokens();
}

// Nested sweeps: ngspice takes the second source right after the first sweep's values.
void NestedSweep(CardContext& card) {
    ChangeTokens(card.line, [](TSpiceCard& tokens) {
        const int sweep = tokens.IndexOf("SWEEP");
        if (sweep >= 5) tokens.Delete(sweep);
    });
}

std::string Unbraced(std::string_view value) {
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Switch thresholds: VON and VOFF become ngspice's threshold VT and hysteresis VH.
void SwitchModel(CardContext& card) {
    ChangeTokens(card.line, [](TSpiceCard& tokens) {
        if (!SameText(tokens.GetToken(2), "SW")) return;
        const int von = tokens.IndexOfName("VON");
        const int voff = tokens.IndexOfName("VOFF");
        if (von < 0 || voff < 0) return;
        const std::string on = tokens.ValueFromIndex(von);
        const std::string off = tokens.ValueFromIndex(voff);
        tokens.SetToken(von, "VT=" + on);
        tokens.SetToken(voff, "VH=" + (IsSpiceNumber(on) && IsSpiceNumber(off)
                                           ? SubtractExpr(on, off)
                                           : "{(" + Unbraced(on) + ")-(" + Unbraced(off) + ")}"));
    });
}

// A resistor or capacitor with a model: ngspice wants the value before the model name.
void ModelBeforeValue(CardContext& card) {
    ChangeTokens(card.line, [](TSpiceCard& tokens) {
        if (tokens.Count() > 4 && !IsSpiceValue(tokens.GetToken(3)) && IsSpiceValue(tokens.GetToken(4)) &&
            tokens.GetToken(4).find('=') == std::string::npos)
            tokens.Exchange(3, 4);
    });
}

// The sensing source of a current-controlled switch (H$W1 W1$NCP W1$NCN VSENSE 1) drives the switch's control
// pair and nothing else: ngspice's matrix is singular unless the pair is referenced to ground.
void ReferenceSensingPair(CardContext& card) {
    TSpiceCard tokens;
    tokens.ParseLine(card.line);
    const std::string& name = tokens.GetToken(0);
    if (!name.starts_with("H$") || !SameText(tokens.GetToken(2), name.substr(2) + "$NCN")) return;
    card.deck.lines.push_back("R$" + name.substr(2) + "$REF " + tokens.GetToken(2) + " 0 1");
}

// The device parameter of ngspice that gives the current into a pin, by device letter and pin letter;
// "branch" for devices whose current is a branch of the matrix.
std::string PinCurrentParameter(char device, char pin) {
    static const std::map<char, std::map<char, std::string>> parameters = {
        {'R', {{'P', "i"}}},
        {'C', {{'P', "i"}}},
        {'I', {{'P', "current"}}},
        {'D', {{'P', "id"}}},
        {'L', {{'P', "branch"}}},
        {'V', {{'P', "branch"}}},
        {'E', {{'P', "branch"}}},
        {'H', {{'P', "branch"}}},
        {'Q', {{'B', "ib"}, {'C', "ic"}, {'E', "ie"}, {'S', "is"}}},
        {'M', {{'D', "id"}, {'G', "ig"}, {'S', "is"}, {'B', "ib"}}},
        {'J', {{'D', "id"}, {'G', "ig"}, {'S', "is"}}},
        {'S', {{'P', "i"}}},
    };
    const auto byDevice = parameters.find(UpperChar(device));
    if (byDevice == parameters.end()) return {};
    const auto byPin = byDevice->second.find(UpperChar(pin));
    return byPin == byDevice->second.end() ? std::string() : byPin->second;
}

// "R1#P" (or "X1.R1#P" inside a subcircuit) as ngspice saves it: "@r1[i]", "v1#branch", "@r.x1.r1[i]".
std::string EngineCurrentName(std::string_view pinCurrent) {
    const std::size_t hash = pinCurrent.rfind('#');
    if (hash == std::string_view::npos || hash + 2 != pinCurrent.size()) return {};
    std::string device = LowerCase(pinCurrent.substr(0, hash));
    const std::size_t dot = device.rfind('.');
    const std::size_t nameStart = dot == std::string::npos ? 0 : dot + 1;
    // A current-controlled switch W1 is the voltage-controlled switch S$W1 of the converted deck.
    if (device[nameStart] == 'w') device.insert(nameStart, "s$");
    const char letter = device[nameStart];
    const std::string parameter = PinCurrentParameter(letter, pinCurrent.back());
    if (parameter.empty()) return {};
    const std::string instance = dot == std::string::npos ? device : std::string(1, letter) + "." + device;
    return parameter == "branch" ? instance + "#branch" : "@" + instance + "[" + parameter + "]";
}

// The Corvane dialect takes a bridge's single connections without brackets ([in] becomes in); ngspice needs
// them back. A vector of nodes keeps its brackets through the conversion and stays.
void BracketBridgeConnections(std::vector<std::string>& lines) {
    TDeckIndex index(lines);
    TSpiceCard card, model;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view word = FirstWord(lines[i]);
        if (word.empty() || UpperChar(word[0]) != 'A') continue;
        card.ParseLine(lines[i]);
        const int colon = card.IndexOf(":");
        const int modelToken = colon >= 0 ? colon - 1 : card.Count() - 1;
        const int modelLine = index.FindModel(card.GetToken(modelToken), static_cast<int>(i));
        if (modelLine < 0) continue;
        model.ParseLine(lines[static_cast<std::size_t>(modelLine)]);
        if (!SameText(model.GetToken(2), "adc_bridge") && !SameText(model.GetToken(2), "dac_bridge"))
            continue;
        // The input connection, then the output: a bare node, or a vector [a b] over several tokens.
        for (int token = 1, connection = 0; connection < 2 && token < modelToken; ++connection, ++token) {
            if (card.GetToken(token).starts_with('['))
                while (token < modelToken && !card.GetToken(token).ends_with(']')) ++token;
            else
                card.SetToken(token, "[" + card.GetToken(token) + "]");
        }
        lines[i] = card.JoinTokens();
    }
}

// .PRINT <analysis> F(name) ...: voltages keep their spelling in the results; currents of pins are saved
// under ngspice's names and come back as the pin current.
void PrintRequest(CardContext& card) {
    std::string_view rest = card.line;
    const std::string_view keyword = FirstWord(rest);
    const std::string analysis =
        LowerCase(FirstWord(rest.substr(keyword.data() + keyword.size() - rest.data()))) + " ";
    for (std::size_t open; (open = rest.find('(')) != std::string_view::npos;) {
        const std::size_t close = rest.find(')', open);
        if (close == std::string_view::npos) break;
        const std::string_view function =
            rest.substr(rest.find_last_of(" \t", open) + 1, open - rest.find_last_of(" \t", open) - 1);
        const std::string name(rest.substr(open + 1, close - open - 1));
        rest.remove_prefix(close + 1);
        card.deck.printed.insert(analysis + LowerCase(name));
        if (StartsWithText(function, "V")) {
            card.deck.vectorNames.emplace(LowerCase(name), name);
        } else if (StartsWithText(function, "I")) {
            const std::string engineName = EngineCurrentName(name);
            if (engineName.empty())
                card.deck.warnings.push_back("Warning: the current " + name + " is not available");
            else
                card.deck.vectorNames.emplace(engineName, name);
        }
    }
    card.line.clear();
}

const std::map<std::string, CardHandler, std::less<>>& KeywordHandlers() {
    static const std::map<std::string, CardHandler, std::less<>> handlers = {
        {".dc", NestedSweep},    {".graph", DropGraph},    {".model", SwitchModel},
        {".node_map", DropCard}, {".print", PrintRequest},
    };
    return handlers;
}

// "pinnames: P N" after an instance names the subcircuit's pins for the simulator's display only.
void DropPinNames(CardContext& card) {
    if (!ContainsText(card.line, "pinnames:")) return;
    ChangeTokens(card.line, [](TSpiceCard& tokens) {
        for (int at = tokens.IndexOf("pinnames:"); at >= 0 && at < tokens.Count();) tokens.Delete(at);
    });
}

const std::map<char, CardHandler>& DeviceHandlers() {
    static const std::map<char, CardHandler> handlers = {
        {'C', ModelBeforeValue}, {'H', ReferenceSensingPair}, {'R', ModelBeforeValue}, {'X', DropPinNames}};
    return handlers;
}

// Device currents are saved only on request; everything else ngspice saves by default stays.
void SaveCurrents(EngineDeck& deck) {
    std::string save = ".save all";
    for (const auto& [engineName, name] : deck.vectorNames)
        if (engineName.starts_with('@') || engineName.ends_with("#branch")) save += " " + engineName;
    deck.lines.push_back(save);
}

} // namespace

EngineDeck TranslateCorvaneDeck(std::vector<std::string> lines, const std::string& path) {
    // Each card stays on its line, so its index gives its place in the file.
    JoinContinuationLinesInPlace(lines, TSubcards::Kept);
    BracketBridgeConnections(lines);
    EngineDeck deck;
    // Every line of a Corvane deck is a card; ngspice takes its first line as a title.
    deck.lines.push_back("* Corvane stand-in deck");
    deck.places.emplace_back();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string& line = lines[n];
        const std::string word = LowerCase(FirstWord(line));
        if (word == ".end") break;
        CardContext card{line, deck};
        if (const auto keyword = KeywordHandlers().find(word); keyword != KeywordHandlers().end()) {
            keyword->second(card);
        } else if (!word.empty() && word[0] != '.') {
            if (const auto device = DeviceHandlers().find(UpperChar(word[0]));
                device != DeviceHandlers().end())
                device->second(card);
        }
        if (!line.empty()) deck.lines.push_back(std::move(line));
        // Lines a handler added come from the card too.
        if (!path.empty()) deck.places.resize(deck.lines.size(), {path, static_cast<int>(n + 1)});
    }
    SaveCurrents(deck);
    deck.lines.push_back(".end");
    return deck;
}

namespace {

// ngspice names the voltage of a node whose name starts with a digit "V(2)", of any other node "out".
std::string NodeName(const std::string& engineName) {
    const bool spelledAsVoltage = engineName.size() > 3 && engineName.starts_with("V(") &&
                                  IsDigit(engineName[2]) && engineName.back() == ')';
    return spelledAsVoltage ? engineName.substr(2, engineName.size() - 3) : engineName;
}

} // namespace

std::string ResultVectorName(const EngineDeck& deck, const std::string& vectorName) {
    const std::string engineName = NodeName(vectorName);
    if (const auto spelled = deck.vectorNames.find(engineName); spelled != deck.vectorNames.end())
        return spelled->second;
    if (engineName.ends_with("#branch")) {
        std::string device = engineName.substr(0, engineName.size() - 7);
        // "v.x1.v1" inside a subcircuit is the device "x1.v1"
        if (device.size() > 2 && device[1] == '.') device.erase(0, 2);
        return UpperCase(device) + "#P";
    }
    return engineName;
}

bool PrintedFor(const EngineDeck& deck, std::string_view analysis, std::string_view name) {
    return deck.printed.contains(LowerCase(analysis) + " " + LowerCase(name));
}

} // namespace corvane::standin
