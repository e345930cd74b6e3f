#include "corvane/CorvaneBackEnd.h"

#include "host/HostSettings.h"
#include "host/api/HostInterfaces.h"
#include "netlist/DeckIndex.h"
#include "netlist/LineHelpers.h"
#include "netlist/ParameterEdits.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "support/NameIndex.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

namespace corvane {
namespace {

constexpr long double kDefaultGmin = 1e-12L;
// The simulator reads each "+" line of a numerical device model as a sub-card: joined, the model is lost.
constexpr TSubcards kNumericalModelSubcards = TSubcards::Kept;

// A set of names, letter case ignored, kept in one text: a deck may define a name for every subcircuit.
class TDigitNames {
public:
    void Add(std::string_view name) {
        const int number = static_cast<int>(ends_.size());
        if (index_.Add(name, number, [this](int known) { return Name(known); }) != number) return;
        text_ += name;
        ends_.push_back(text_.size());
    }
    bool Contains(std::string_view name) const {
        return index_.Find(name, [this](int known) { return Name(known); }) >= 0;
    }

private:
    std::string_view Name(int number) const {
        const auto place = static_cast<std::size_t>(number);
        const std::size_t start = place == 0 ? 0 : ends_[place - 1];
        return std::string_view(text_).substr(start, ends_[place] - start);
    }
    TNameIndex index_;
    std::string text_;              // the names one after the other
    std::vector<std::size_t> ends_; // where each name ends in text_
};

// Model lines parsed for the cards that look them up, in a few cards kept for all: the conversion takes a
// line from them when it gets there instead of parsing it again. A bridge's model mostly follows it closely.
class TParsedModels {
public:
    const TSpiceCard& Parse(const TDeckLines& deck, int line) {
        for (std::size_t slot = 0; slot < kSlots; ++slot)
            if (lines_[slot] == line) return cards_[slot];
        const std::size_t slot = next_;
        next_ = (next_ + 1) % kSlots;
        cards_[slot].ParseLine(deck[line]);
        lines_[slot] = line;
        return cards_[slot];
    }
    // Swaps the parsed line into card, if it is here.
    bool Take(int line, TSpiceCard& card) {
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            if (lines_[slot] != line) continue;
            std::swap(card, cards_[slot]);
            lines_[slot] = -1;
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kSlots = 4;
    std::array<TSpiceCard, kSlots> cards_;
    std::array<int, kSlots> lines_ = {-1, -1, -1, -1};
    std::size_t next_ = 0;
};

// What a card handler works on while one deck is converted.
struct TDeckConversion {
    TDeckConversion(const TDeckLines& deck, long double gmin, TDigitNames digitNames)
        : Deck(deck), Gmin(gmin), DigitNames(std::move(digitNames)) {}
    const TDeckLines& Deck;
    long double Gmin;
    int LineIndex = 0;
    TSpiceCard Card;
    TParsedModels ParsedModels;
    std::string Extra; // lines written right after the card, each ended by '\n': one buffer for all cards
    std::optional<TDeckIndex> Index;   // built on the first card that looks up a model
    std::optional<bool> DisplayGraphs; // the setting, read on the first plot request
    const TDigitNames DigitNames;      // the deck's model and subcircuit names that begin with a digit
};

using TCardHandler = void (*)(TDeckConversion&);

void AddExtraLine(TDeckConversion& conversion, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) conversion.Extra += part;
    conversion.Extra += '\n';
}

// A GMIN of zero, below zero or unreadable would make the default off-resistance infinite or negative.
long double UsableGmin(long double gmin) {
    return gmin > 0 && std::isfinite(gmin) && std::isfinite(1.0L / gmin) ? gmin : kDefaultGmin;
}

// The simulator rejects model and subcircuit names that begin with a digit (1N4148); definitions and uses
// both get the "_" so they still match.
void ApplyLeadingDigitRule(TSpiceCard& card, int index) {
    const std::string_view token = card.TokenView(index);
    if (!token.empty() && IsDigit(token[0])) card.PrefixToken(index, "_");
}

bool IsLetter(char c) {
    return UpperChar(c) >= 'A' && UpperChar(c) <= 'Z';
}

// A .MODEL or .SUBCKT line whose name may begin with a digit: the name is the next token, which begins where
// the rest of the line does.
bool MayDefineDigitName(std::string_view line) {
    const std::string_view keyword = FirstWord(line);
    if (!SameText(keyword, ".MODEL") && !SameText(keyword, ".SUBCKT")) return false;
    const auto keywordEnd = static_cast<std::size_t>(keyword.data() + keyword.size() - line.data());
    const std::string_view rest = FromFirstToken(line.substr(keywordEnd));
    return rest.empty() || !IsLetter(rest.front());
}

// What the conversion needs to know of the whole deck before its first card. Options and definitions are dot
// cards, so the one pass that finds it parses only lines whose first token begins with ".".
struct TDeckSurvey {
    std::optional<long double> Gmin; // of the last .OPTIONS card that sets it
    TDigitNames DigitNames;          // of the models and subcircuits that begin with a digit
};

TDeckSurvey SurveyDeck(const TDeckLines& deck) {
    TDeckSurvey survey;
    TSpiceCard card;
    for (const int i : deck.DotLines()) {
        const std::string_view line = deck[i];
        const std::string_view fromFirstToken = FromFirstToken(line);
        if (StartsWithText(fromFirstToken, ".OPTIONS")) {
            card.ParseLine(line);
            if (SameText(card.TokenView(0), ".OPTIONS") && card.IndexOfName("GMIN") >= 0)
                survey.Gmin = UsableGmin(ParseSpiceNumber(card.Value("GMIN")));
        }
        if (MayDefineDigitName(line)) {
            card.ParseLine(line);
            const std::string_view name = card.TokenView(1);
            if (!name.empty() && IsDigit(name[0])) survey.DigitNames.Add(name);
        }
    }
    return survey;
}

// A model or subcircuit the deck uses but does not define comes from an included library, which keeps the
// name as written: its uses keep it too.
void RenameUsedModelName(TDeckConversion& conversion, int index) {
    const std::string_view name = conversion.Card.TokenView(index);
    if (!name.empty() && IsDigit(name[0]) && conversion.DigitNames.Contains(name))
        ApplyLeadingDigitRule(conversion.Card, index);
}

template <int Index> void RenameUsedModelNameAt(TDeckConversion& conversion) {
    RenameUsedModelName(conversion, Index);
}

// ---- comments and dot commands

void TurnNodeMapIntoCommand(TDeckConversion& conversion) {
    std::string keyword = conversion.Card.GetToken(0);
    keyword.front() = '.';
    conversion.Card.SetToken(0, std::move(keyword));
}

struct TPlotVector {
    std::string Name;
    std::string Printed;
    std::string PrintedVoltage; // only an impedance item also prints its voltage
};

enum class TPlotForm { Current, DrainCurrent, Voltage, Impedance };

struct TPlotMarker {
    std::string_view Marker;
    TPlotForm Form;
    std::string_view Suffix;
    bool SkippedInAc;
};

// In this order: the first marker found in an item decides.
constexpr std::array<TPlotMarker, 10> kPlotMarkers = {{
    {"[i]", TPlotForm::Current, "#P", false},
    {"[ib]", TPlotForm::Current, "#B", true},
    {"[ic]", TPlotForm::Current, "#C", true},
    {"[id]", TPlotForm::DrainCurrent, "", false},
    {"[ie]", TPlotForm::Current, "#E", false},
    {"[ig]", TPlotForm::Current, "#G", false},
    {"[is]", TPlotForm::Current, "#S", false},
    {"[v]", TPlotForm::Voltage, "", false},
    {"[z]", TPlotForm::Impedance, "", false},
    {"#branch", TPlotForm::Current, "#P", false},
}};

std::string WithoutPlotPrefixes(std::string_view item) {
    std::string text;
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (UpperChar(item[i]) == 'A' && i + 1 < item.size() && item[i + 1] == '=')
            ++i;
        else
            text += item[i];
    }
    std::erase(text, '@');
    return text;
}

// The first marker in the list that item holds; none for most items, node names, which have no "[" or "#"
// to begin one.
const TPlotMarker* FindPlotMarker(const std::string& item) {
    if (item.find_first_of("[#") == std::string::npos) return nullptr;
    for (const TPlotMarker& marker : kPlotMarkers)
        if (item.find(marker.Marker) != std::string::npos) return &marker;
    return nullptr;
}

// The vector an item plots and how it is printed; none when the analysis cannot show it.
std::optional<TPlotVector> ResolvePlotItem(const std::string& item, const std::string& current, bool ac) {
    const TPlotMarker* const marker = FindPlotMarker(item);
    if (!marker) return TPlotVector{item, Concat({"V(", item, ")"}), ""};
    if (ac && marker->SkippedInAc) return std::nullopt;
    const auto printedCurrent = [&](const std::string& name) { return Concat({current, "(", name, ")"}); };
    TPlotVector vector;
    switch (marker->Form) {
    case TPlotForm::Current:
        vector.Name = ReplaceAll(item, marker->Marker, marker->Suffix);
        vector.Printed = printedCurrent(vector.Name);
        break;
    case TPlotForm::DrainCurrent:
        vector.Name = ReplaceAll(item, marker->Marker, StartsWithText(item, "M") ? "#D" : "#P");
        vector.Printed = printedCurrent(vector.Name);
        break;
    case TPlotForm::Voltage:
        vector.Name = ReplaceAll(item, marker->Marker, "");
        vector.Printed = Concat({"V(", vector.Name, ")"});
        break;
    case TPlotForm::Impedance: {
        const std::string node = ReplaceAll(item, marker->Marker, "");
        vector.Name = "\"IF(" + node + "#p==0, 0, ABS(" + node + "/" + node + "#P))\"";
        vector.Printed = printedCurrent(node + "#P");
        vector.PrintedVoltage = "V(" + node + ")";
        break;
    }
    }
    return vector;
}

// *PLOT analysis x x item...: the comment stays; each item gets a .PRINT line and a graph line after it.
void ConvertPlotRequest(TDeckConversion& conversion) {
    const TSpiceCard& card = conversion.Card;
    const std::string analysis = LowerCase(card.TokenView(1));
    if (analysis != "tran" && analysis != "ac" && analysis != "dc") return;
    const bool ac = analysis == "ac";
    const std::string current = ac ? "IM" : "I";
    // Graphs the simulator does not show stay in the deck as comments.
    if (!conversion.DisplayGraphs) conversion.DisplayGraphs = DisplayGraphsEnabled();
    const std::string_view graphCommand = *conversion.DisplayGraphs ? ".GRAPH " : "*GRAPH ";
    for (int index = 4; index < card.Count(); ++index) {
        const std::string item = WithoutPlotPrefixes(card.TokenView(index));
        const std::optional<TPlotVector> vector = ResolvePlotItem(item, current, ac);
        if (!vector) continue;
        if (!vector->PrintedVoltage.empty())
            AddExtraLine(conversion, {".PRINT ", analysis, " ", vector->PrintedVoltage});
        AddExtraLine(conversion, {".PRINT ", analysis, " ", vector->Printed});
        AddExtraLine(conversion, {graphCommand, vector->Name, " analysis=\"", analysis, "\" curveLabel=\"",
                                  item, "\" xLog=\"auto\" yLog=\"auto\" nowarn=true "});
    }
}

// A nested sweep needs the keyword in front of its second source.
void AddSweepKeyword(TDeckConversion& conversion) {
    if (conversion.Card.Count() > 7) conversion.Card.Insert(5, "SWEEP");
}

void RenameDefinedSubckt(TDeckConversion& conversion) {
    ApplyLeadingDigitRule(conversion.Card, 1);
}

void RenameEndedSubckt(TDeckConversion& conversion) {
    if (conversion.Card.Count() > 1) ApplyLeadingDigitRule(conversion.Card, 1);
}

void ConvertModelCard(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    ApplyLeadingDigitRule(card, 1);
    if (SameText(card.TokenView(2), "CSW")) {
        card.SetToken(2, "SW");
        // The sensing source of a W card has gain 1: the current thresholds are the voltage thresholds.
        RenameParameter(card, "IT", "VT");
        RenameParameter(card, "IH", "VH");
    }
    if (!SameText(card.TokenView(2), "SW")) return;
    // The simulator's switch takes RON ROFF VON VOFF in this order, with thresholds instead of VT and VH.
    PlaceParameter(card, "RON", 3, "1.0");
    PlaceParameter(card, "ROFF", 4, FormatSpiceNumber(1.0L / conversion.Gmin));
    PlaceParameter(card, "VT", 5, "0.0");
    PlaceParameter(card, "VH", 6, "0.01");
    const std::string threshold = card.ValueFromIndex(5);
    const std::string hysteresis = card.ValueFromIndex(6);
    card.SetToken(5, "VON=" + threshold);
    card.SetToken(6, "VOFF=" + SubtractExpr(threshold, hysteresis));
}

void DropCard(TDeckConversion& conversion) {
    conversion.Card.Clear();
}

// A .control block holds the simulator's commands, not cards: every line through .endc stays as written.
void KeepControlBlock(TDeckConversion& conversion) {
    conversion.Card.Clear();
    const int end = ControlBlockEnd(conversion.Deck, conversion.LineIndex);
    for (int line = conversion.LineIndex; line <= end; ++line)
        AddExtraLine(conversion, {conversion.Deck[line]});
    conversion.LineIndex = end;
}

// The tokenizer split V(out)=2.5 into V and out=2.5; the simulator needs the item back in one piece.
void JoinVoltageItems(TDeckConversion& conversion) {
    const std::vector<std::string> tokens = conversion.Card.TokenStrings();
    std::vector<std::string> items;
    items.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::size_t equals = i + 1 < tokens.size() ? tokens[i + 1].find('=') : std::string::npos;
        if (i > 0 && SameText(tokens[i], "V") && equals != std::string::npos && equals > 0) {
            const std::string& item = tokens[i + 1];
            items.push_back(tokens[i] + "(" + item.substr(0, equals) + ")" + item.substr(equals));
            ++i;
        } else {
            items.push_back(tokens[i]);
        }
    }
    conversion.Card.Clear();
    for (std::string& item : items) conversion.Card.Add(std::move(item));
}

// Output variables such as V(out,ref) or I(V1), the arguments of a function definition and the condition of
// an .if lose their brackets in the tokenizer, so these cards are written from the line itself: comment cut,
// blanks and tabs folded.
void KeepAsTyped(TDeckConversion& conversion) {
    std::string line(conversion.Deck[conversion.LineIndex]);
    StripComment(line);
    std::string folded;
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            folded += c;
        else if (!folded.empty() && folded.back() != ' ')
            folded += ' ';
    }
    if (!folded.empty() && folded.back() == ' ') folded.pop_back();
    conversion.Card.Clear();
    conversion.Card.Add(std::move(folded));
}

// ---- device cards

// Only a whole bracketed node loses its brackets: a vector connection such as [a b] is split over two
// tokens, and cutting their outer characters would rename both nodes.
std::string_view WithoutBrackets(std::string_view token) {
    const bool bracketed = token.size() >= 2 && token.front() == '[' && token.back() == ']';
    return bracketed ? token.substr(1, token.size() - 2) : token;
}

// The simulator takes a bridge's single connection without brackets: [in] becomes in.
void ConvertBridge(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    const int colon = card.IndexOf(":");
    const std::string_view modelName = card.TokenView(colon >= 0 ? colon - 1 : card.Count() - 1);
    if (!conversion.Index) conversion.Index.emplace(conversion.Deck);
    const int modelLine = conversion.Index->FindModel(modelName, conversion.LineIndex);
    if (modelLine < 0) return; // no model in scope: nothing says it is a bridge, so the card stays as written
    const TSpiceCard& model = conversion.ParsedModels.Parse(conversion.Deck, modelLine);
    if (!SameText(model.TokenView(2), "adc_bridge") && !SameText(model.TokenView(2), "dac_bridge")) return;
    for (const int connection : {1, 2})
        if (connection < card.Count()) card.SetToken(connection, WithoutBrackets(card.TokenView(connection)));
}

void StripExpressionBraces(TDeckConversion& conversion) {
    std::string expression = conversion.Card.GetToken(3);
    std::erase_if(expression, [](char c) { return c == '{' || c == '}'; });
    conversion.Card.SetToken(3, std::move(expression));
}

// C1 a b 10p CMOD: the simulator wants the model in front of the value.
void PutModelBeforeValue(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    if (card.Count() > 4 && IsSpiceValue(card.TokenView(3)) &&
        card.TokenView(4).find('=') == std::string_view::npos)
        card.Exchange(3, 4);
}

// The simulator's PULSE takes at most seven values; the host may write an eighth.
void DropEighthPulseValue(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    constexpr int kMaxValues = 8;
    // Found first and dropped in one pass: erasing inside the scan would cost a move of the rest each time.
    std::vector<int> dropped; // ascending
    for (int position = 3; position < card.Count() - 1; ++position) {
        if (!SameText(card.TokenView(position), "PULSE")) continue;
        int values = 0;
        while (values < kMaxValues && IsSpiceValue(card.TokenView(position + 1 + values))) ++values;
        if (values == kMaxValues) dropped.push_back(position + kMaxValues);
        position += values; // the values counted need no second look
    }
    card.DeleteEach(dropped);
}

void ConvertBipolar(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    if (card.Count() < 5) return;
    // Token 5 is the model only after a substrate node; an area factor, OFF or a parameter there means the
    // model is token 4.
    const std::string_view fifth = card.TokenView(5);
    const bool substrateGiven = card.Count() > 5 && fifth.find('=') == std::string_view::npos &&
                                !SameText(fifth, "OFF") && !IsSpiceValue(fifth);
    RenameUsedModelName(conversion, substrateGiven ? 5 : 4);
}

void ConvertVoltageSwitch(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    RenameUsedModelName(conversion, 5);
    card.Delete(card.IndexOf("ON"));
    card.Delete(card.IndexOf("OFF"));
}

// W name n+ n- Vsense model: a voltage-controlled switch driven by a unit-gain current-controlled source.
void ConvertCurrentSwitch(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    if (card.Count() < 5) return; // no sensing source or no model: nothing to rewrite it into
    const std::string name = card.GetToken(0);
    AddExtraLine(conversion, {"H$", name, " ", name, "$NCP ", name, "$NCN ", card.TokenView(3), " 1"});
    card.Delete(3);
    card.SetToken(0, "S$" + name);
    card.Insert(3, name + "$NCP");
    card.Insert(4, name + "$NCN");
    RenameUsedModelName(conversion, 5);
}

// The primitives of digital U instances of the PSpice form (U1 and(2) DPWR DGND ...): gates in their plain,
// array (A), tristate (3) and tristate array (3A) forms, flip-flops, latches and timing checks.
bool IsDigitalPrimitive(const std::string& name) {
    static const std::set<std::string> primitives = [] {
        std::set<std::string> names = {"AO",       "OA",         "AOI",   "OAI",    "DFF",
                                       "JKFF",     "SRFF",       "DLTCH", "PULLUP", "PULLDN",
                                       "LOGICEXP", "CONSTRAINT", "STIM",  "PINDLY", "FILESTIM"};
        for (const std::string gate : {"BUF", "INV", "AND", "NAND", "OR", "NOR", "XOR", "NXOR"})
            for (const std::string form : {"", "A", "3", "3A"}) names.insert(gate + form);
        return names;
    }();
    return primitives.contains(UpperCase(name));
}

// A uniform RC line has its model at token 4. A digital instance names its primitive instead (the tokenizer
// has cut and(2) into and and 2) and has no model there: it is written as typed.
void ConvertUniformLineOrDigital(TDeckConversion& conversion) {
    if (IsDigitalPrimitive(conversion.Card.GetToken(1)))
        KeepAsTyped(conversion);
    else
        RenameUsedModelName(conversion, 4);
}

// The subcircuit name is the last token in front of PARAMS:, or the last token.
void RenameCalledSubckt(TDeckConversion& conversion) {
    TSpiceCard& card = conversion.Card;
    const int params = card.IndexOf("PARAMS:");
    RenameUsedModelName(conversion, params >= 0 ? params - 1 : card.Count() - 1);
}

// ---- dispatch

std::array<TCardHandler, 256> TableByLetter(std::initializer_list<std::pair<char, TCardHandler>> handlers) {
    std::array<TCardHandler, 256> table{};
    for (const auto& [letter, handler] : handlers) table[static_cast<unsigned char>(letter)] = handler;
    return table;
}

const std::unordered_map<std::string_view, TCardHandler>& KeywordHandlers() {
    static const std::unordered_map<std::string_view, TCardHandler> handlers = {
        {"*NODE_MAP", TurnNodeMapIntoCommand},
        {"*PLOT", ConvertPlotRequest},
        {".DC", AddSweepKeyword},
        {".ENDS", RenameEndedSubckt},
        {".MODEL", ConvertModelCard},
        {".SAVE", DropCard},
        {".CONTROL", KeepControlBlock},
        {".SUBCKT", RenameDefinedSubckt},
        {".IC", JoinVoltageItems},
        {".NODESET", JoinVoltageItems},
        {".PRINT", KeepAsTyped},
        {".PLOT", KeepAsTyped},
        {".PROBE", KeepAsTyped},
        {".FOUR", KeepAsTyped},
        {".TF", KeepAsTyped},
        {".NOISE", KeepAsTyped},
        {".SENS", KeepAsTyped},
        {".MEAS", KeepAsTyped},
        {".MEASURE", KeepAsTyped},
        {".FUNC", KeepAsTyped},
        {".IF", KeepAsTyped},
        {".ELSEIF", KeepAsTyped},
    };
    return handlers;
}

// Indexed by the upper-case first letter: looked up for every device card.
const std::array<TCardHandler, 256>& DeviceHandlers() {
    static const std::array<TCardHandler, 256> handlers = TableByLetter({
        {'A', ConvertBridge},
        {'B', StripExpressionBraces},
        {'C', PutModelBeforeValue},
        {'D', RenameUsedModelNameAt<3>},
        {'I', DropEighthPulseValue},
        {'J', RenameUsedModelNameAt<4>},
        {'M', RenameUsedModelNameAt<5>},
        {'O', RenameUsedModelNameAt<5>},
        {'Q', ConvertBipolar},
        {'R', PutModelBeforeValue},
        {'S', ConvertVoltageSwitch},
        {'U', ConvertUniformLineOrDigital},
        {'V', DropEighthPulseValue},
        {'W', ConvertCurrentSwitch},
        {'X', RenameCalledSubckt},
        {'Z', RenameUsedModelNameAt<4>},
    });
    return handlers;
}

// Dot commands and comments by their whole keyword, devices by their first letter; none for the rest.
TCardHandler FindHandler(std::string_view name) {
    const char first = UpperChar(name.front());
    if (first == '.' || first == '*') {
        // Upper-cased in place of a string made per card; no keyword is longer than the room.
        std::array<char, 16> upper;
        if (name.size() > upper.size()) return nullptr;
        std::transform(name.begin(), name.end(), upper.begin(), UpperChar);
        const auto found = KeywordHandlers().find(std::string_view(upper.data(), name.size()));
        return found != KeywordHandlers().end() ? found->second : nullptr;
    }
    return DeviceHandlers()[static_cast<unsigned char>(first)];
}

// Plot requests and switches add lines; most decks stay within half their size again.
std::size_t ExpectedSize(const TDeckLines& deck) {
    return deck.TextSize() + deck.TextSize() / 2;
}

} // namespace

template <typename TOutput> void TCorvaneBackEnd::ConvertLines(const TDeckLines& deck, TOutput& output) {
    TDeckSurvey survey = SurveyDeck(deck);
    GMIN = survey.Gmin.value_or(GMIN);
    TDeckConversion conversion(deck, GMIN, std::move(survey.DigitNames));
    // A handler may take the lines after its card as well, moving LineIndex on.
    for (int& i = conversion.LineIndex; i < deck.Count(); ++i) {
        conversion.Extra.clear();
        if (!conversion.ParsedModels.Take(i, conversion.Card)) conversion.Card.ParseLine(deck[i]);
        // Blank lines and ";" comments come out exactly as they went in.
        if (conversion.Card.Count() == 0) {
            output.WriteLine(deck[i]);
            continue;
        }
        if (const TCardHandler handler = FindHandler(conversion.Card.TokenView(0))) handler(conversion);
        if (conversion.Card.Count() > 0) WriteCard(output, conversion.Card);
        for (std::string_view extra = conversion.Extra; !extra.empty();) {
            const std::size_t end = extra.find('\n');
            output.WriteLine(extra.substr(0, end));
            extra.remove_prefix(end + 1);
        }
    }
}

std::string TCorvaneBackEnd::Convert(std::string deck) {
    const TDeckLines lines(std::move(deck), kNumericalModelSubcards);
    TOutputText output(ExpectedSize(lines));
    ConvertLines(lines, output);
    return output.Finish();
}

void TCorvaneBackEnd::Convert(std::string deck, const TTextSink& sink, std::string_view lineBreak) {
    const TDeckLines lines(std::move(deck), kNumericalModelSubcards);
    TOutputText output(sink, lineBreak);
    ConvertLines(lines, output);
    output.Finish();
}

HResult TCorvaneBackEnd::ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) {
    WideString().swap(converted);
    // Not used by this back end, only kept alive for the call.
    const ComPtr<IHostNetlist> heldNetlist = ComPtr<IHostNetlist>::Share(netlist);
    const HResult status = ComBoundary([&] {
        const TDeckLines lines(WideToUtf8(deck), kNumericalModelSubcards);
        TWideOutputText output(converted, ExpectedSize(lines));
        ConvertLines(lines, output);
        output.Finish();
    });
    if (status != kOk) WideString().swap(converted); // no half-written text
    return status;
}

ComPtr<ISimBackEnd> CreateCorvaneBackEnd() {
    return ComPtr<ISimBackEnd>::Share(new TCorvaneBackEnd);
}

} // namespace corvane
