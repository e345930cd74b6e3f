// Card handlers for independent, behavioural and controlled sources.
#include "netlist/SpiceExpression.h"
#include "quellin/QuellinHandlers.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {
namespace {

// ---- independent sources: the tokens after the nodes are read once, front to back, into a new token list
// (no removal from the middle of the card, so a line of millions of tokens converts in linear time)

struct TSourceScan {
    TCardContext& Context;
    std::vector<std::string> Input; // the card's tokens after the two nodes
    std::size_t Next = 0;           // first token of Input not yet read
    std::vector<std::string> Output;
    int DcPosition = -1; // in Output
    bool Converted = false;
    bool Stopped = false;

    TQuellinBackEnd& BackEnd() { return Context.BackEnd; }
    std::string Name() const { return TQuellinBackEnd::CardName(Context.Card); }
    std::size_t Remaining() const { return Input.size() - Next; }
    const std::string& Current() const {
        static const std::string none;
        return Next < Input.size() ? Input[Next] : none;
    }
    void Skip() { ++Next; }
    // A token read is never looked at again: it is moved, not copied.
    void Copy() { Output.push_back(std::move(Input[Next++])); }
    // The current token when it is a value (and reads past it); empty otherwise.
    std::string TakeValue() { return IsSpiceValue(Current()) ? std::move(Input[Next++]) : std::string(); }
    // A positional value becomes name=value; when the card gives none, name=defaultValue takes its place.
    void NameValue(std::string_view name, std::string_view defaultValue) {
        const std::string value = TakeValue();
        Output.push_back(std::string(name) + "=" + (value.empty() ? std::string(defaultValue) : value));
    }
};

using TKeywordReader = void (*)(TSourceScan&);

bool IsNumberZero(std::string_view text) {
    return IsSpiceNumber(text) && ParseQuellinNumber(text) == 0;
}

// The simulator's forms have no phase: a phase value is dropped, and reported unless it is the number zero (a
// parameter may well be non-zero).
void DropPhase(TSourceScan& scan, std::string_view warning) {
    const std::string phase = scan.TakeValue();
    if (!phase.empty() && !IsNumberZero(phase))
        scan.BackEnd().ReportNetlistMessage(kMessageWarning, scan.Name(), warning);
}

// 1 divided by period; a zero period is written as the unfolded quotient and reported, never as infinity.
std::string FrequencyOf(TSourceScan& scan, const std::string& period) {
    if (IsNumberZero(period))
        scan.BackEnd().ReportNetlistMessage(kMessageWarning, scan.Name(),
                                            "Zero period or stop time: frequency of " + scan.Name() +
                                                " cannot be computed");
    return DivideExpr("1.0", period);
}

std::string ValueOf(const std::string& item) {
    return item.substr(item.find('=') + 1);
}

void ReadAc(TSourceScan& scan) {
    scan.Skip();
    const std::string magnitude = scan.TakeValue();
    const std::string phase = scan.TakeValue();
    const std::string name = scan.Name();
    std::string& minus = scan.Output[2];
    // A voltage source gets its AC part as a second source in series, a current source as one in parallel.
    if (StartsWithText(name, "V")) {
        const std::string node = scan.BackEnd().NewInternalNode();
        scan.Context.Extra.push_back(name + "_AC " + node + " " + minus + " AC " + magnitude + " " + phase);
        minus = node;
    } else {
        scan.Context.Extra.push_back(name + "_AC " + scan.Output[1] + " " + minus + " AC " + magnitude + " " +
                                     phase);
    }
}

void ReadDistortion(TSourceScan& scan) {
    scan.Skip();
    if (!scan.TakeValue().empty()) scan.TakeValue();
}

void ReadExp(TSourceScan& scan) {
    const std::string step = FormatSpiceNumber(scan.BackEnd().TimeStep);
    scan.Copy();
    scan.NameValue("V1", "0.0");
    scan.NameValue("V2", "0.0");
    scan.NameValue("DELAY_R", "0.0");
    const std::string riseDelay = ValueOf(scan.Output.back());
    scan.NameValue("TAU_R", step);
    scan.NameValue("DELAY_F", AddExpr(step, riseDelay));
    scan.NameValue("TAU_F", step);
    scan.Converted = true;
}

// PUL V1= V2= FREQ= T_RISE= T_FALL= PWIDTH= DELAY= OFF_UNTIL_DELAY=YES
void ReadPulse(TSourceScan& scan) {
    const std::string step = FormatSpiceNumber(scan.BackEnd().TimeStep);
    const std::string stop = FormatSpiceNumber(scan.BackEnd().StopTime);
    scan.Skip();
    scan.Output.push_back("PUL");
    const std::size_t first = scan.Output.size();
    scan.NameValue("V1", "0.0");
    scan.NameValue("V2", "0.0");
    scan.NameValue("DELAY", "0.0");
    scan.NameValue("T_RISE", step);
    scan.NameValue("T_FALL", step);
    scan.NameValue("PWIDTH", stop);
    scan.NameValue("FREQ", stop); // still the period here
    DropPhase(scan, "Phase of Pulse source ignored by Quellin");
    std::string& frequency = scan.Output[first + 6];
    frequency = "FREQ=" + FrequencyOf(scan, ValueOf(frequency));
    std::swap(scan.Output[first + 2], frequency);
    scan.Output.push_back("OFF_UNTIL_DELAY=YES");
    scan.Converted = true;
}

// Times become X items and values Y items; an odd count gets a last value of 0.
void ReadPwl(TSourceScan& scan) {
    scan.Copy();
    const std::size_t first = scan.Next;
    while (IsSpiceValue(scan.Current())) scan.Skip();
    const std::size_t values = scan.Next - first;
    const std::size_t points = (values + 1) / 2;
    scan.Output.push_back("NSEG=" + std::to_string(static_cast<long long>(points) - 1));
    for (std::size_t k = 0; k < points; ++k) {
        scan.Output.push_back("X" + std::to_string(k) + "=" + scan.Input[first + 2 * k]);
        scan.Output.push_back("Y" + std::to_string(k) + "=" +
                              (2 * k + 1 < values ? scan.Input[first + 2 * k + 1] : std::string("0")));
    }
    scan.Converted = true;
}

void ReadSffm(TSourceScan& scan) {
    scan.BackEnd().ReportNetlistMessage(kMessageError, scan.Name(),
                                        "Single frequency FM source not supported by Quellin");
    scan.Stopped = true;
}

void ReadSin(TSourceScan& scan) {
    scan.Copy();
    scan.NameValue("VOFFSET", "0.0");
    scan.NameValue("APEAK", "0.0");
    const long double stop = scan.BackEnd().StopTime;
    std::string frequency; // the default, needed only when the card gives none
    if (!IsSpiceValue(scan.Current()))
        frequency = stop != 0 ? FormatSpiceNumber(1 / stop) : FrequencyOf(scan, FormatSpiceNumber(stop));
    scan.NameValue("FREQ", frequency);
    scan.NameValue("TDELAY", "0.0");
    scan.Output.push_back("OFF_UNTIL_DELAY=YES");
    scan.NameValue("DAMP_COEF", "0.0");
    DropPhase(scan, "Phase of Sinusoidal source ignored by Quellin");
    scan.Converted = true;
}

// The value after DC is the DC value, whatever it reads.
void ReadDc(TSourceScan& scan) {
    scan.Skip();
    scan.DcPosition = static_cast<int>(scan.Output.size());
    scan.Copy();
}

const std::unordered_map<std::string, TKeywordReader>& SourceKeywords() {
    static const std::unordered_map<std::string, TKeywordReader> readers{
        {"AC", ReadAc},
        {"DISTOF1", ReadDistortion},
        {"DISTOF2", ReadDistortion},
        {"EXP", ReadExp},
        {"PULSE", ReadPulse},
        {"PWL", ReadPwl},
        {"SFFM", ReadSffm},
        {"SIN", ReadSin},
        {"SINE", ReadSin},
        {"DC", ReadDc},
    };
    return readers;
}

void ConvertIndependentSource(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    if (card.Count() <= 3) return;
    std::vector<std::string> tokens = card.TokenStrings();
    TSourceScan scan{
        context, {std::make_move_iterator(tokens.begin() + 3), std::make_move_iterator(tokens.end())}, 0, {}};
    // A PWL source, the one long kind, writes as many tokens as it reads and one more.
    scan.Output.reserve(tokens.size() + 1);
    scan.Output.assign(std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.begin() + 3));
    const auto& readers = SourceKeywords();
    // The last token is never examined: it can only be a value.
    while (!scan.Stopped && scan.Remaining() > 1) {
        const auto reader = readers.find(UpperCase(scan.Current()));
        if (reader != readers.end()) {
            reader->second(scan);
        } else {
            scan.DcPosition = static_cast<int>(scan.Output.size());
            scan.Copy();
        }
    }
    while (scan.Remaining() > 0) scan.Copy();
    // A source with a transient function loses its DC value.
    if (!scan.Stopped && scan.Converted && scan.DcPosition >= 0)
        scan.Output.erase(scan.Output.begin() + scan.DcPosition);
    card.Clear();
    for (std::string& token : scan.Output) card.Add(std::move(token));
}

// ---- behavioural sources: a linear expression becomes a bank or chain of controlled sources

// "n1 n2" for a voltage control V(n1,n2) (a missing second node is ground), the sense source for I(name).
std::string ControlText(TQuellinBackEnd& backEnd, const std::string& control) {
    if (!StartsWithText(control, "V")) {
        const std::string name = control.size() > 3 ? control.substr(2, control.size() - 3) : std::string();
        return TQuellinBackEnd::SenseSourceName(name);
    }
    TSpiceCard nodes;
    nodes.ParseLine(control);
    const int given = std::min(nodes.Count() - 1, 2);
    backEnd.MapNodes(nodes, 1, given);
    for (int k = std::max(given, 0) + 1; k <= 2; ++k) nodes.SetToken(k, "0");
    return nodes.GetToken(1) + " " + nodes.GetToken(2);
}

std::string ControlledSourceLine(char kind, const std::string& owner, int index, const std::string& first,
                                 const std::string& second, const std::string& control,
                                 const std::string& coefficient) {
    return std::string(1, kind) + "$" + owner + "$" + std::to_string(index) + " " + first + " " + second +
           " " + control + " " + coefficient;
}

struct TTerm {
    bool VoltageControl;
    std::string Control;
    std::string Coefficient;
};

// Items 1 onward of a linear decomposition, each control=coefficient.
std::vector<TTerm> TermsOf(const std::vector<std::string>& items) {
    std::vector<TTerm> terms;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t equals = items[i].find('=');
        std::string control = items[i].substr(0, equals);
        const bool voltage = StartsWithText(control, "V");
        terms.push_back({voltage, std::move(control), items[i].substr(equals + 1)});
    }
    return terms;
}

// A zero-volt source carries the whole device current (other cards sense it), then current sources in
// parallel.
void WriteCurrentBank(TCardContext& context, const std::string& constant, const std::vector<TTerm>& terms) {
    TQuellinBackEnd& backEnd = context.BackEnd;
    const std::string name = TQuellinBackEnd::CardName(context.Card);
    const std::string& minus = context.Card.GetToken(2);
    const std::string node = backEnd.NewInternalNode();
    context.Extra.push_back("V$" + name + " " + context.Card.GetToken(1) + " " + node + " 0");
    if (!IsNumberZero(constant))
        context.Extra.push_back("I$" + name + " " + node + " " + minus + " " + constant);
    for (std::size_t j = 0; j < terms.size(); ++j) {
        const TTerm& term = terms[j];
        context.Extra.push_back(ControlledSourceLine(term.VoltageControl ? 'G' : 'F', name,
                                                     static_cast<int>(j + 1), node, minus,
                                                     ControlText(backEnd, term.Control), term.Coefficient));
    }
}

// The constant source, then one controlled voltage source per term, in series from the plus to the minus
// node.
void WriteVoltageChain(TCardContext& context, const std::string& constant, const std::vector<TTerm>& terms) {
    TQuellinBackEnd& backEnd = context.BackEnd;
    const std::string name = TQuellinBackEnd::CardName(context.Card);
    const std::string& minus = context.Card.GetToken(2);
    std::string first = terms.empty() ? minus : backEnd.NewInternalNode();
    context.Extra.push_back("V$" + name + " " + context.Card.GetToken(1) + " " + first + " " + constant);
    for (std::size_t j = 0; j < terms.size(); ++j) {
        const TTerm& term = terms[j];
        std::string second = j + 1 == terms.size() ? minus : backEnd.NewInternalNode();
        context.Extra.push_back(ControlledSourceLine(term.VoltageControl ? 'E' : 'H', name,
                                                     static_cast<int>(j + 1), first, second,
                                                     ControlText(backEnd, term.Control), term.Coefficient));
        first = std::move(second);
    }
}

void ConvertBehaviouralSource(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    const std::string name = TQuellinBackEnd::CardName(card);
    backEnd.MapNodes(card, 1, 2);
    const std::string& value = card.GetToken(3);
    const std::string type = UpperCase(value.substr(0, 2));
    if (type != "V=" && type != "I=") {
        backEnd.ReportNetlistMessage(kMessageError, name, "Unknown dependent source type " + value);
        return;
    }
    std::vector<std::string> items;
    switch (TryParseLinearFunction(std::string_view(value).substr(2), items)) {
    case TLinearParse::Linear:
        break;
    case TLinearParse::NotLinear:
        backEnd.ReportNetlistMessage(kMessageError, name,
                                     "Non-linear dependent source not supported by Quellin");
        return;
    case TLinearParse::BeyondLimits:
        backEnd.ReportNetlistMessage(kMessageError, name,
                                     "Expression too deeply nested or too long to convert");
        return;
    }
    const std::vector<TTerm> terms = TermsOf(items);
    if (type == "I=") {
        WriteCurrentBank(context, items[0], terms);
    } else {
        WriteVoltageChain(context, items[0], terms);
    }
    card.Clear();
}

// ---- controlled sources

// The pieces of a control token such as {V(a,b)}=, split at brackets, commas and "=".
std::vector<std::string> SplitControl(std::string_view control) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : control) {
        if (std::string_view("(),={}").find(c) == std::string_view::npos) {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// A table becomes a piecewise-linear resistor whose voltage is the table function of the control voltage: a
// transconductance of 1 drives the control voltage as a current into it, and the source follows its voltage.
void ConvertTable(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    const std::string name = TQuellinBackEnd::CardName(card);
    const std::string& control = card.GetToken(4);
    const std::vector<std::string> pieces = SplitControl(control);
    const int pairs = std::max(card.Count() - 5, 0) / 2;
    // A table without a pair has no segment to build.
    if (pieces.size() != 3 || !SameText(pieces[0], "V") || pairs == 0) {
        backEnd.ReportNetlistMessage(kMessageError, name, "Unknown TABLE expression " + control + "...");
        return;
    }
    const std::string node = backEnd.NewInternalNode();
    TSpiceCard drive;
    for (const std::string& token :
         {"G$" + name, std::string("0"), node, pieces[1], pieces[2], std::string("1")})
        drive.Add(token);
    backEnd.MapNodes(drive, 3, 4);
    context.Extra.push_back(drive.JoinTokens());
    context.Extra.push_back("!R$" + name + " " + node + " 0 IPWLR$" + name + " IC=1");

    const auto x = [&](int k) { return card.GetToken(5 + 2 * (k - 1)); };
    const auto y = [&](int k) { return card.GetToken(6 + 2 * (k - 1)); };
    const auto point = [](int k, const std::string& xValue, const std::string& yValue) {
        return " X" + std::to_string(k) + "=" + xValue + " Y" + std::to_string(k) + "=" + yValue;
    };
    // The resistor's X axis is the output and its Y axis the input; the end points continue the first and
    // last segments nearly flat.
    const int segments = pairs + 1;
    std::string model = ".MODEL IPWLR$" + name + " IPWLR NSEG=" + std::to_string(segments);
    model += point(0, SubtractExpr(y(1), "0.01"), SubtractExpr(x(1), "1G"));
    for (int k = 1; k < segments; ++k) model += point(k, y(k), x(k));
    model += point(segments, AddExpr(y(pairs), "0.01"), AddExpr(x(pairs), "1G"));
    context.Extra.push_back(std::move(model));

    while (card.Count() > 3) card.Delete(card.Count() - 1);
    card.Add(node);
    card.Add("0");
    card.Add("1");
}

// The tokenizer keeps POLY(1) as one token, so the usual spelling is recognised by its prefix.
bool IsPolynomial(std::string_view token) {
    return SameText(token, "POLY") || StartsWithText(token, "POLY(");
}

void ConvertVoltageControlledSource(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    const std::string& kind = card.GetToken(3);
    if (IsPolynomial(kind)) {
        context.BackEnd.ReportNetlistMessage(kMessageError, TQuellinBackEnd::CardName(card),
                                             "Polynomial source not supported by Quellin");
    } else if (SameText(kind, "TABLE")) {
        ConvertTable(context);
    } else {
        context.BackEnd.MapNodes(card, 3, 4);
    }
}

void ConvertCurrentControlledSource(TCardContext& context) {
    TSpiceCard& card = context.Card;
    context.BackEnd.MapNodes(card, 1, 2);
    // A card without a controlling source keeps its length.
    if (card.Count() > 3) card.SetToken(3, TQuellinBackEnd::SenseSourceName(card.GetToken(3)));
}

} // namespace

void RegisterSourceHandlers(THandlerTable& table) {
    table.AddDevice('V', ConvertIndependentSource);
    table.AddDevice('I', ConvertIndependentSource);
    table.AddDevice('B', ConvertBehaviouralSource);
    table.AddDevice('E', ConvertVoltageControlledSource);
    table.AddDevice('G', ConvertVoltageControlledSource);
    table.AddDevice('F', ConvertCurrentControlledSource);
    table.AddDevice('H', ConvertCurrentControlledSource);
}

} // namespace corvane
