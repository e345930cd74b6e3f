// Card handlers for options, parameters, initial conditions, analyses and plot requests.
#include "quellin/QuellinHandlers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {
namespace {

// Runs in the pre-pass as well as the main pass, so GMIN and TEMP reach the back end before any
// card is converted; with several .OPTIONS cards the last one's values stay. MAXORD and METHOD are
// removed and the rest of the card is written.
void ConvertOptions(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    if (card.IndexOfName("GMIN") >= 0) {
        // The switch models divide by Gmin: only a positive number replaces it.
        const long double gmin = ParseQuellinNumber(card.Value("GMIN"));
        // A NaN or infinite result is refused too, so Gmin keeps its earlier value, 1e-12 by
        // default.
        if (gmin > 0 && std::isfinite(gmin)) backEnd.Gmin = gmin;
    }
    if (card.IndexOfName("TEMP") >= 0) backEnd.Temperature = ParseQuellinNumber(card.Value("TEMP"));
    card.Delete(card.IndexOfName("MAXORD"));
    card.Delete(card.IndexOfName("METHOD"));
}

// Each parameter becomes its own .VAR line and the .PARAM card itself is cleared. A name without
// '=' takes the next token as its value: ".PARAM R1 10k C=1n" gives ".VAR R1=10k" and ".VAR C=1n";
// a last name with nothing after it gives ".VAR name".
void ConvertParameters(TCardContext& context) {
    TSpiceCard& card = context.Card;
    for (int k = 1; k < card.Count(); ++k) {
        const std::string& token = card.GetToken(k);
        if (token.find('=') == std::string::npos && k + 1 < card.Count()) {
            context.Extra.push_back(".VAR " + token + "=" + card.GetToken(k + 1));
            ++k;
        } else {
            context.Extra.push_back(".VAR " + token);
        }
    }
    card.Clear();
}

// Each initial condition becomes a tiny capacitor to ground that starts at the given voltage.
void ConvertInitialConditions(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TSpiceCard capacitor;
    // Tokens without '=' are skipped. "out=2.5" gives "C_IC_out 1 0 1e-12 IC=2.5" when out is node
    // 1: only token 1 is numbered, so the name keeps the text, and "0" already is ground.
    for (int k = 1; k < card.Count(); ++k) {
        const std::string& token = card.GetToken(k);
        const std::size_t equals = token.find('=');
        if (equals == std::string::npos) continue;
        const std::string node = token.substr(0, equals);
        capacitor.Clear();
        capacitor.Add("C_IC_" + node);
        capacitor.Add(node);
        capacitor.Add("0");
        capacitor.Add("1e-12");
        capacitor.Add("IC=" + token.substr(equals + 1));
        context.BackEnd.MapNodes(capacitor, 1, 1);
        context.Extra.push_back(capacitor.JoinTokens());
    }
    // Clearing the card keeps the .IC or .NODESET line itself out of the output; only the
    // capacitors are written.
    card.Clear();
}

// Upper bound on the point count written, and the count used when the time step is unusable.
constexpr long double kMaxPoints = 8001;

// Step, stop and start are read by position, then the card is cut to ".TRAN stop start". ".TRAN 1n
// 10n UIC" loses UIC, gains start 0.0, becomes ".TRAN 10n 0.0" and adds ".OPTIONS PSP_NPT=11",
// since (10n - 0) / 1n + 1 = 11.
void ConvertTransient(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    // UIC goes first so that it is not taken as the start time by the count test and the reads
    // below.
    card.Delete(card.IndexOf("UIC"));
    if (card.Count() < 4) card.Add("0.0");
    backEnd.TimeStep = ParseQuellinNumber(card.GetToken(1));
    backEnd.StopTime = ParseQuellinNumber(card.GetToken(2));
    const long double startTime = ParseQuellinNumber(card.GetToken(3));
    // Token 4 is removed before token 1, so its index is not shifted by the other deletion.
    if (card.Count() > 4) card.Delete(4);
    card.Delete(1);

    long double points = kMaxPoints;
    // A zero, negative, NaN or infinite step leaves points at the maximum; a count that overflows
    // is capped the same way.
    if (backEnd.TimeStep > 0 && std::isfinite(backEnd.TimeStep)) {
        points = (backEnd.StopTime - startTime) / backEnd.TimeStep + 1;
        if (!std::isfinite(points) || points > kMaxPoints) points = kMaxPoints;
    } else {
        // Muted in the pre-pass, so it is reported once, from the main pass.
        backEnd.ReportCardMessage(kMessageError, "Invalid .TRAN time step");
    }
    char text[64];
    // Halves round away from zero; printf alone would round them to even.
    std::snprintf(text, sizeof text, ".OPTIONS PSP_NPT=%.0Lf", std::round(points));
    context.Extra.emplace_back(text);
}

// PopEnabled is set only when a .POP card is handled in the main pass, so the .POP card has to
// stand before the .AC card in the deck.
void CheckAcAnalysis(TCardContext& context) {
    if (!context.BackEnd.PopEnabled)
        context.BackEnd.ReportCardMessage(kMessageError, "You must enable POP analysis to use AC analysis");
}

// A periodic-op device found by PopTrigger wins and is written into TRIG_GATE; else a TRIG_GATE
// parameter is used with the card unchanged; with neither, the card is dropped and PopEnabled is
// left as it was, so .AC still reports.
void ConvertPeriodicOperatingPoint(TCardContext& context) {
    TSpiceCard& card = context.Card;
    TQuellinBackEnd& backEnd = context.BackEnd;
    const TPopTrigger& trigger = context.Lookups.PopTrigger();
    if (!trigger.Device.empty()) {
        // For a device X1 the item becomes "TRIG_GATE=X1.!D_CYCLE".
        const std::string gate = "TRIG_GATE=" + trigger.Device + ".!D_CYCLE";
        // A .POP card without the item still gets the trigger the schematic holds.
        if (const int item = card.IndexOfName("TRIG_GATE"); item >= 0) {
            card.SetToken(item, gate);
        } else {
            card.Add(gate);
        }
        backEnd.PopEnabled = true;
    } else if (!trigger.Parameter.empty()) {
        backEnd.ReportCardMessage(kMessageHint, "Using " + trigger.Parameter + " as POP analysis trigger");
        backEnd.PopEnabled = true;
    } else {
        backEnd.ReportCardMessage(kMessageError,
                                  "You must place a Quellin PERIODIC_OP device to trigger POP analysis");
        card.Clear();
    }
}

// The request without "A=" (any case) and "@".
std::string CleanRequest(std::string_view token) {
    std::string request;
    request.reserve(token.size());
    // "A=@R1[i]" becomes "R1[i]"; a letter A before '=' is dropped wherever it stands, not only at
    // the start.
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '@') continue;
        if ((token[i] == 'A' || token[i] == 'a') && i + 1 < token.size() && token[i + 1] == '=') {
            ++i;
            continue;
        }
        request += token[i];
    }
    return request;
}

struct TPinCurrent {
    std::string_view Suffix;
    std::string_view Pin; // empty for [id]: see below
};

// Host current suffixes of semiconductor pins and the simulator's pin names, in the order they are tested.
constexpr TPinCurrent kPinCurrents[] = {{"[ib]", "#B"}, {"[ic]", "#C"}, {"[id]", ""},
                                        {"[ie]", "#E"}, {"[ig]", "#G"}, {"[is]", "#S"}};

// The form is chosen by the first test that matches: [i], the pin suffixes in table order, [v],
// [z], #branch, else a plain node name. Each form writes one .PRINT line and one graph line
// labelled with the request: "R1[i]" prints I(R1#P) and "M1[id]" prints I(X$M1#D).
void AddPlotRequest(TCardContext& context, std::string_view graph, const std::string& analysis,
                    const std::string& request) {
    std::string label;
    std::string printed;
    const auto contains = [&](std::string_view part) { return request.find(part) != std::string::npos; };
    const auto pin = std::find_if(std::begin(kPinCurrents), std::end(kPinCurrents),
                                  [&](const TPinCurrent& p) { return contains(p.Suffix); });
    if (contains("[i]")) {
        label = ReplaceAll(request, "[i]", "#P");
        printed = "I(" + label + ")";
    } else if (pin != std::end(kPinCurrents)) {
        // A base current request writes nothing at all in an AC analysis.
        if (pin->Suffix == "[ib]" && analysis == "ac") return;
        // A MOSFET's drain current is its pin D; a diode's current is its pin P.
        const std::string_view name =
            pin->Pin.empty() ? (StartsWithText(request, "M") ? "#D" : "#P") : pin->Pin;
        label = ReplaceAll(request, pin->Suffix, name);
        printed = "I(X$" + label + ")";
    } else if (contains("[v]")) {
        label = ReplaceAll(request, "[v]", "");
        printed = "V(" + label + ")";
    } else if (contains("[z]")) {
        // [z] writes an extra .PRINT of the node voltage before the current's, and the graph label
        // is an expression over both.
        const std::string y = ReplaceAll(request, "[z]", "");
        context.Extra.push_back(".PRINT V(" + y + ")");
        label = "\"IF(" + y + "#p==0, 0, ABS(" + y + "/" + y + "#P))\"";
        printed = "I(" + y + "#P)";
    } else if (contains("#branch")) {
        label = ReplaceAll(request, "#branch", "#P");
        printed = "I(" + label + ")";
    } else {
        // Find is const and numbers nothing, so the node must already be numbered by a card
        // handled earlier in the deck.
        const std::string number = std::to_string(context.BackEnd.NodeTable.Find(request));
        label = ":" + number;
        printed = "V(" + number + ")";
    }
    context.Extra.push_back(".PRINT " + printed);
    context.Extra.push_back(std::string(graph) + " " + label + " analysis=\"" + analysis +
                            "\" curveLabel=\"" + request + "\" xLog=\"auto\" yLog=\"auto\" nowarn=true ");
}

// Only tran, ac and pop requests are converted, from token 4 on; the card is not cleared, so it is
// written with the added lines after it.
void ConvertPlotRequests(TCardContext& context) {
    const TSpiceCard& card = context.Card;
    const std::string analysis = LowerCase(card.GetToken(1));
    if (analysis != "tran" && analysis != "ac" && analysis != "pop") return;
    // Graphs shown in the simulator's own window are drawn there; otherwise the line stays a comment.
    const std::string_view graph = context.BackEnd.DisplayGraphs() ? ".GRAPH" : "*GRAPH";
    for (int k = 4; k < card.Count(); ++k)
        AddPlotRequest(context, graph, analysis, CleanRequest(card.GetToken(k)));
}

// The simulator has no such control sections or outputs.
void DropCard(TCardContext& context) {
    // A cleared card is not written by the card loop.
    context.Card.Clear();
}

// The commands of a .control block are no cards: the whole block goes, with one hint.
void DropControlBlock(TCardContext& context) {
    context.Card.Clear();
    // LineIndex is the card loop's own counter: the loop goes on after the line ControlBlockEnd
    // returns, so no line of the block is converted or written.
    context.LineIndex = ControlBlockEnd(context.Deck, context.LineIndex);
    context.BackEnd.ReportCardMessage(kMessageHint,
                                      ".control block dropped: Quellin does not run simulator commands");
}

} // namespace

// Keywords are stored in upper case, so lookup ignores letter case; registering a keyword a second
// time, here or in another Register function, throws.
void RegisterAnalysisHandlers(THandlerTable& table) {
    table.AddKeyword(".OPTIONS", ConvertOptions);
    table.AddKeyword(".PARAM", ConvertParameters);
    table.AddKeyword(".IC", ConvertInitialConditions);
    table.AddKeyword(".NODESET", ConvertInitialConditions);
    table.AddKeyword(".TRAN", ConvertTransient);
    table.AddKeyword(".AC", CheckAcAnalysis);
    table.AddKeyword(".POP", ConvertPeriodicOperatingPoint);
    table.AddKeyword("*PLOT", ConvertPlotRequests);
    table.AddKeyword(".CONTROL", DropControlBlock);
    for (const char* keyword : {".ENDC", ".FOUR", ".SAVE"}) table.AddKeyword(keyword, DropCard);
}

} // namespace corvane
