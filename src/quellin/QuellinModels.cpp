// The .MODEL card: switch models rewritten in place, semiconductor models replaced by subcircuits.
#include "quellin/QuellinModels.h"

#include "quellin/QuellinHandlers.h"
#include "simulator/ExtractionScripts.h"

#include <initializer_list>

namespace corvane {
namespace {

// A parameter name with the default handed to PlaceParameter for it. Default is owned text, so it
// can hold a number formatted at run time, such as the back end's temperature.
struct TParameterDefault {
    std::string_view Name;
    std::string Default;
};

// Puts the listed parameters at first, first+1, ... and drops every token after them.
void PlaceParameters(TSpiceCard& card, int first, std::initializer_list<TParameterDefault> parameters) {
    // Positions count up from first in list order. After the loop, position is one past the last
    // placed item, so the card is cut to first plus the list size tokens; the diode's six
    // parameters from 5 leave tokens 0 to 10.
    int position = first;
    for (const TParameterDefault& parameter : parameters)
        PlaceParameter(card, parameter.Name, position++, parameter.Default);
    while (card.Count() > position) card.Delete(card.Count() - 1);
}

// The model card becomes the head of a subcircuit with pins "1".."pins", which push the type to 2 + pins.
void InsertSubcircuitPins(TSpiceCard& card, int pins) {
    // Inserting at 1 + pin puts pin k at token 1 + k, so with three pins the tokens read .SUBCKT
    // name 1 2 3 and the old type moves from 2 to 5. The name goes through MakeSafeName while it
    // is still token 1, before the pins shift the tokens.
    card.SetToken(0, ".SUBCKT");
    TQuellinBackEnd::MakeSafeName(card, 1);
    for (int pin = 1; pin <= pins; ++pin) card.Insert(1 + pin, std::to_string(pin));
}

// The subcircuit's parameters follow in place of the model type.
void WriteSubcircuitHead(TSpiceCard& card, int pins) {
    InsertSubcircuitPins(card, pins);
    // The type token is overwritten, so the items start at 3 + pins; that is why the converters
    // place their parameters from 5 for two pins and from 6 for three.
    card.SetToken(2 + pins, "vars:");
}

void AppendEnds(const TSpiceCard& card, TLineList& extra) {
    // Uses token 1 as MakeSafeName left it, so the .ENDS name matches the .SUBCKT line written
    // before.
    extra.push_back(".ENDS " + card.GetToken(1));
}

// Library model names may carry the prefixes the host puts before names of its own parts.
std::string CleanModelName(std::string_view name) {
    // Each prefix is tried once, in this order. Corvane_%REF%$X loses both prefixes, but
    // %REF%$Corvane_X loses only %REF%$ and gives Corvane_X.
    for (const std::string_view prefix : {std::string_view("Corvane_"), std::string_view("%REF%$")})
        if (StartsWithText(name, prefix)) name.remove_prefix(prefix.size());
    return std::string(name);
}

// The model card as read, in a subcircuit called name whose device uses it, for the extraction scripts.
TLineList ModelUnderTest(const TSpiceCard& card, const std::string& name, const std::string& pins,
                         const std::string& device) {
    // Four lines: the subcircuit head, one device between the pins that names the model by token
    // 1, the model card as it reads now, and .ENDS. Callers build this before the card is
    // rewritten into a subcircuit head.
    return {".SUBCKT " + name + " " + pins, device + " " + card.GetToken(1), card.JoinTokens(),
            ".ENDS " + name};
}

bool IsZenerModel(const TSpiceCard& card) {
    // A D model counts as a Zener only when it gives BV and BV is below 20: BV=5.6 qualifies,
    // while BV=100 or a card with no BV stays a plain diode.
    return card.IndexOfName("BV") >= 0 && ParseQuellinNumber(card.Value("BV")) < 20;
}

// What an equivalent whose parameters were not fitted lacks; the simulation refuses it.
std::string WithoutFittedParameters(std::string_view kind, std::string_view primitive,
                                    std::string_view parameters) {
    return std::string(kind) + " parameters not extracted; " + std::string(primitive) +
           " is written without " + std::string(parameters) + ", which the simulation reports missing";
}

// Items name=value from the part's additional limits replace the card's parameters of those names.
void ApplyAdditionalParameters(TQuellinBackEnd& backEnd, TSpiceCard& card, std::string_view modelName,
                               std::string_view type) {
    std::string text;
    // A failed lookup only reports a fallback; the loop below still runs over whatever text holds.
    if (!backEnd.Extractions().GetAdditionalParameters(CleanModelName(modelName), std::string(type), text))
        backEnd.ReportFallback("part limits not looked up; the converted model uses IMAX=" +
                               card.Value("IMAX"));
    // The script's output lines arrive joined by blanks.
    std::size_t start = 0;
    while (start < text.size()) {
        // find_first_of gives npos after the last item, and min brings that to the end of text, so
        // the last item is taken too. Two separators in a row give an empty item, which has no =
        // and is skipped.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        const std::string_view item = std::string_view(text).substr(start, end - start);
        const std::size_t equals = item.find('=');
        // An item without =, or one starting with = such as =5, changes nothing. An item whose
        // name the card lacks is dropped rather than added, so the limits can only override
        // parameters already placed; for IMAX=2 RS=0.1, the IMAX and RS tokens become those items
        // whole.
        if (equals != std::string_view::npos && equals > 0) {
            const int index = card.IndexOfName(item.substr(0, equals));
            if (index >= 0) card.SetToken(index, std::string(item));
        }
        // end + 1 steps past the separator; after the last item it passes text.size() and ends the
        // loop.
        start = end + 1;
    }
}

void ConvertSwitchModel(TQuellinBackEnd& backEnd, TSpiceCard& card, std::string_view type,
                        std::string_view threshold, std::string_view hysteresis) {
    // Tokens 3 to 6 become the threshold, the hysteresis, RON and ROFF, each taken from the card
    // or from its default. ROFF defaults to the reciprocal of the back end's Gmin, so a Gmin of
    // 1e-12 gives 1e12.
    TQuellinBackEnd::MakeSafeName(card, 1);
    card.SetToken(2, std::string(type));
    PlaceParameter(card, threshold, 3, "1.0");
    PlaceParameter(card, hysteresis, 4, "1.0");
    PlaceParameter(card, "RON", 5, "1.0");
    PlaceParameter(card, "ROFF", 6, FormatSpiceNumber(1 / backEnd.Gmin));
    // The two items are renamed while keeping their values: VT=2 becomes TH=2, and IH=1m becomes
    // HYSTWD=1m.
    card.SetToken(3, "TH=" + card.ValueFromIndex(3));
    card.SetToken(4, "HYSTWD=" + card.ValueFromIndex(4));
    // When RON exceeds ROFF, the two values are swapped and LOGIC=NEG is added, so RON=1Meg ROFF=1
    // becomes RON=1 ROFF=1Meg LOGIC=NEG; equal values take the LOGIC=POS branch.
    if (ParseQuellinNumber(card.Value("RON")) > ParseQuellinNumber(card.Value("ROFF"))) {
        card.Add("LOGIC=NEG");
        SwapParameterValues(card, "RON", "ROFF");
    } else {
        card.Add("LOGIC=POS");
    }
}

void ConvertSemiconductorResistor(TQuellinBackEnd& backEnd, TSpiceCard& card, TLineList& extra) {
    WriteSubcircuitHead(card, 2);
    // From token 5: L, DEFW, TEMP, TC1, TC2, RSH, NARROW, TNOM and R, up to token 13; TEMP
    // defaults to the back end's temperature.
    PlaceParameters(card, 5,
                    {{"L", "1.0u"},
                     {"DEFW", "1.0u"},
                     {"TEMP", FormatSpiceNumber(backEnd.Temperature)},
                     {"TC1", "0.0"},
                     {"TC2", "0.0"},
                     {"RSH", "50"},
                     {"NARROW", "0.0"},
                     {"TNOM", "27"},
                     {"R", "1.0"}});
    // Token 6 holds the DEFW item placed just above, so cutting three characters leaves W=value,
    // the name the formula reads.
    card.SetToken(6, card.GetToken(6).substr(3)); // DEFW=x becomes W=x
    // With all defaults and TEMP equal to TNOM, RX = 50 * (1u/1u) * 1 * 1 = 50 ohms between pins 1
    // and 2.
    extra.insert(extra.end(),
                 {".NODE_MAP P 1", ".NODE_MAP N 2",
                  ".VAR RX = {RSH * (L-NARROW)/(W-NARROW) * (1+(TC1+TC2*(TEMP-TNOM))*(TEMP-TNOM)) * R}",
                  "Rx 1 2 {RX}"});
    AppendEnds(card, extra);
}

void ConvertSemiconductorCapacitor(TSpiceCard& card, TLineList& extra) {
    WriteSubcircuitHead(card, 2);
    PlaceParameters(card, 5,
                    {{"L", "1.0u"},
                     {"DEFW", "1.0u"},
                     {"IC", "0"},
                     {"CJ", "5e-5"},
                     {"CJSW", "2e-11"},
                     {"NARROW", "0.0"},
                     {"C", "1.0"},
                     {"TC1", "0.0"},
                     {"TC2", "0.0"}});
    card.SetToken(6, card.GetToken(6).substr(3));
    // With the defaults, CX = 5e-5*1u*1u + 2*2e-11*(1u+1u) = 5e-17 + 8e-17 = 1.3e-16 F, and the
    // capacitor starts at the voltage IC.
    extra.insert(extra.end(), {".NODE_MAP P 1", ".NODE_MAP N 2",
                               ".VAR CX = {(CJ*(L-NARROW)*(W-NARROW) + 2*CJSW*(L+W-2*NARROW)) * C}",
                               "Cx 1 2 {CX} IC={IC}"});
    AppendEnds(card, extra);
}

void ConvertZenerModel(TQuellinBackEnd& backEnd, TSpiceCard& card, TLineList& extra) {
    // Built before the head is written, because the scripts need the card as read, with type D and
    // its own parameters.
    const TLineList modelLines = ModelUnderTest(card, "ZENER", "1 2", "Dx 1 2");
    WriteSubcircuitHead(card, 2);
    // Only IC, BV and VJ stay on the head; every other diode parameter is dropped, and the
    // equivalent's parameters come from the extraction.
    PlaceParameters(card, 5, {{"IC", "0"}, {"BV", "5.6"}, {"VJ", "0.6"}});
    // IC picks a region: 1 at or below -BV, 2 below VJ, else 3. With BV=5.6 and VJ=0.6, the
    // default IC of 0 gives 2.
    extra.push_back(".VAR IC = {IFF(IC<=-BV, 1, IFF(IC<VJ, 2, 3))}");
    EmitZenerEquivalent(backEnd, card, modelLines, "ZENER", extra);
    AppendEnds(card, extra);
}

void ConvertDiodeModel(TQuellinBackEnd& backEnd, TSpiceCard& card, TLineList& extra) {
    // Read before WriteSubcircuitHead, whose MakeSafeName may rewrite token 1; the limits are
    // looked up under the name as written.
    const std::string modelName = card.GetToken(1);
    WriteSubcircuitHead(card, 2);
    PlaceParameters(
        card, 5,
        {{"IMAX", "0.1"}, {"IC", "0"}, {"IS", "1.0e-14"}, {"N", "1.0"}, {"RS", "0.0"}, {"VJ", "0.6"}});
    // After the cut, so that a long answer is matched against the six diode parameters only.
    ApplyAdditionalParameters(backEnd, card, modelName, "D");
    // This region test breaks at 50m rather than at -BV: the default IC of 0 gives 1, and IC=0.3
    // with VJ=0.6 gives 2.
    extra.insert(extra.end(),
                 {".NODE_MAP P 1", ".NODE_MAP N 2", ".VAR IC = {IFF(IC<50m, 1, IFF(IC<VJ, 2, 3))}",
                  "Xx 1 2 DIODE_SPICE vars: IMAX={IMAX} IC={IC} IS={IS} N={N} RS={RS}"});
    AppendEnds(card, extra);
}

void ConvertBipolarModel(TSpiceCard& card, const std::string& type, TLineList& extra) {
    WriteSubcircuitHead(card, 3);
    // Three pins move the parameters to token 6 onward; the pin map ties C, B and E to pins 1, 2
    // and 3, and type names NPN_SPICE or PNP_SPICE.
    PlaceParameters(card, 6,
                    {{"IS", "1.0e-14"},
                     {"NF", "1.0"},
                     {"BF", "100.0"},
                     {"BR", "1.0"},
                     {"RB", "0.0"},
                     {"RC", "0.0"},
                     {"RE", "0.0"}});
    extra.insert(extra.end(), {".NODE_MAP C 1", ".NODE_MAP B 2", ".NODE_MAP E 3",
                               "Xx 1 2 3 " + type +
                                   "_SPICE vars: BR={BR} BF={BF} NF={NF} RC={RC} RE={RE} IS={IS} RB={RB}"});
    AppendEnds(card, extra);
}

void ConvertMosfetModel(TQuellinBackEnd& backEnd, TSpiceCard& card, const std::string& type,
                        TLineList& extra) {
    // Mx 1 2 3 3 ties the bulk to the source pin, and the card is captured before the head rewrite
    // below.
    const TLineList modelLines = ModelUnderTest(card, "MOSFET", "1 2 3", "Mx 1 2 3 3");
    // No vars: here: the type at token 5 and every item after it are dropped, leaving .SUBCKT name
    // 1 2 3 with the pins at tokens 2 to 4, where EmitMosfetEquivalent reads them.
    InsertSubcircuitPins(card, 3);
    while (card.Count() > 5) card.Delete(card.Count() - 1);
    EmitMosfetEquivalent(backEnd, card, modelLines, type, "MOSFET", extra);
    AppendEnds(card, extra);
}

void ConvertModel(TCardContext& context) {
    TQuellinBackEnd& backEnd = context.BackEnd;
    TSpiceCard& card = context.Card;
    TLineList& extra = context.Extra;
    // Compared upper-cased, so sw matches SW; a type that no branch matches leaves both the card
    // and extra untouched.
    const std::string type = UpperCase(card.GetToken(2));
    if (type == "SW") {
        ConvertSwitchModel(backEnd, card, "VCSW", "VT", "VH");
    } else if (type == "CSW") {
        ConvertSwitchModel(backEnd, card, "ICSW", "IT", "IH");
    } else if (type == "R" || type == "RES") {
        ConvertSemiconductorResistor(backEnd, card, extra);
    } else if (type == "C" || type == "CAP") {
        ConvertSemiconductorCapacitor(card, extra);
    } else if (type == "D" && IsZenerModel(card)) {
        ConvertZenerModel(backEnd, card, extra);
    } else if (type == "D") {
        ConvertDiodeModel(backEnd, card, extra);
    } else if (type == "NPN" || type == "PNP") {
        ConvertBipolarModel(card, type, extra);
    } else if (type == "NMOS" || type == "PMOS") {
        ConvertMosfetModel(backEnd, card, type, extra);
    } else if (type == "NJF" || type == "PJF") {
        // JFET and MESFET models are only reported; this handler leaves the card as read.
        backEnd.ReportCardMessage(kMessageError, "JFET model not supported by Quellin");
    } else if (type == "NMF" || type == "PMF") {
        backEnd.ReportCardMessage(kMessageError, "MESFET model not supported by Quellin");
    }
}

} // namespace

void EmitZenerEquivalent(TQuellinBackEnd& backEnd, const TSpiceCard& card, const TLineList& modelLines,
                         std::string_view name, TLineList& extra) {
    std::string parameters;
    // When the fit fails, only the report marks it: the instance is still appended with whatever
    // parameters holds.
    if (!backEnd.Extractions().ExtractZenerParameters(CleanModelName(name), "subckt", modelLines, parameters))
        backEnd.ReportFallback(
            WithoutFittedParameters("Zener", "ZENER_DIODE", "IS, N, RS, VZ, RZ, Ileak, Itest and PMAX"));
    const std::string& anode = card.GetToken(2);
    const std::string& cathode = card.GetToken(3);
    extra.insert(extra.end(), {".NODE_MAP P " + anode, ".NODE_MAP N " + cathode,
                               "Xx " + anode + " " + cathode + " ZENER_DIODE vars: " + parameters});
}

void EmitMosfetEquivalent(TQuellinBackEnd& backEnd, const TSpiceCard& card, const TLineList& modelLines,
                          std::string_view channelType, std::string_view name, TLineList& extra) {
    std::string parameters;
    // The last argument is true for every channelType except NMOS, compared ignoring case; the pin
    // list 1,2,3 matches the test subcircuit's head.
    if (!backEnd.Extractions().ExtractMosfetParameters(std::string(name), "subckt", "1,2,3", parameters,
                                                       modelLines, !SameText(channelType, "NMOS")))
        backEnd.ReportFallback(WithoutFittedParameters("MOSFET", "PWR_" + std::string(channelType) + "_SPICE",
                                                       "VGSNOM, IDMAX, RDSON, KP, VTO and 21 more"));
    const std::string& drain = card.GetToken(2);
    const std::string& gate = card.GetToken(3);
    const std::string& source = card.GetToken(4);
    extra.insert(extra.end(), {".NODE_MAP D " + drain, ".NODE_MAP G " + gate, ".NODE_MAP S " + source,
                               "Xx " + drain + " " + gate + " " + source + " PWR_" +
                                   std::string(channelType) + "_SPICE vars: " + parameters});
}

void RegisterModelHandlers(THandlerTable& table) {
    // The only keyword this file adds, so every .MODEL card passes through ConvertModel.
    table.AddKeyword(".MODEL", ConvertModel);
}

} // namespace corvane
