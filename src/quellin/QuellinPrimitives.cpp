/*
 * Writes subcircuit text for primitive models: piecewise-linear resistors, capacitors and
 * inductors built from a behavioural source and ramp terms, gates and flip-flops wrapped in
 * analogue-to-digital and digital-to-analogue bridges, a comparator and a controlled switch. Every
 * generator first calls MakeSubcktHeader, which swaps the .MODEL keyword, name and type for
 * .SUBCKT, the generated name, the node list and params:, keeping the model's items after it.
 * PlaceParameters then orders those items from the first position after params:, which is why each
 * start position is the node count plus three. The body lines go to extra, ending with .ENDS. The
 * digital kinds live in one static table read by FindDigitalKind; all other state is the card and
 * extra passed in.
 */
#include "quellin/QuellinPrimitives.h"

#include "netlist/ParameterEdits.h"
#include "support/Text.h"
#include <charconv>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace {

// The .PARAM lines of a piecewise-linear element grow with the square of the segment count; beyond this many
// segments the text would run to gigabytes.
constexpr int kMaxSegments = 1000;

std::string Number(int value) {
    return std::to_string(value);
}

// .MODEL name TYPE items... becomes .SUBCKT subcktName nodes... params: items...
void MakeSubcktHeader(TSpiceCard& card, const std::string& subcktName,
                      const std::vector<std::string>& nodes) {
    // Example: .MODEL M1 COMP RIN=1Meg with nodes OUT GND IN1 IN2 becomes .SUBCKT subcktName OUT
    // GND IN1 IN2 params: RIN=1Meg; tokens 0 to 2 (keyword, model name, type) are gone afterwards,
    // so a caller that needs the type reads it before this call.
    std::vector<std::string> tokens{".SUBCKT", subcktName};
    tokens.insert(tokens.end(), nodes.begin(), nodes.end());
    tokens.emplace_back("params:");
    const std::vector<std::string> items = card.TokenStrings();
    // A card of three tokens or fewer keeps no items, and the header ends at params:.
    if (items.size() > 3) tokens.insert(tokens.end(), items.begin() + 3, items.end());
    card.Clear();
    for (std::string& token : tokens) card.Add(std::move(token));
}

// The item at position, which must read name=value, replaced by name=chosen: chosen is ifMatch when the item
// reads name=match (letter case ignored), else otherwise.
void ReplaceChoice(TSpiceCard& card, int position, std::string_view name, std::string_view match,
                   std::string_view ifMatch, std::string_view otherwise) {
    // The whole token is compared, so LOGIC=neg becomes LOGIC=-1, while LOGIC=POS, LOGIC={X} or
    // any other spelling becomes LOGIC=1.
    const bool matches = SameText(card.GetToken(position), std::string(name) + "=" + std::string(match));
    card.SetToken(position, std::string(name) + "=" + std::string(matches ? ifMatch : otherwise));
}

std::vector<std::string> NumberedNames(std::string_view prefix, int count) {
    std::vector<std::string> names;
    // NumberedNames("IN", 3) gives IN1 IN2 IN3; a count of 0 or less gives an empty list.
    for (int k = 1; k <= count; ++k) names.push_back(std::string(prefix) + Number(k));
    return names;
}

struct TDigitalKind {
    std::string_view Type; // a whole type, or the prefix of a gate type with its input count
    bool Gate;
    // Inputs is read only for kinds that are not gates, whose input count comes from the caller
    // instead; Outputs sets how many OUT pins and DAC bridges the block gets.
    int Inputs;
    int Outputs;
    std::string_view DeviceLine; // the first %s takes the input list, the second the output list
    // Appended right after the device line: the digital model the device names, with every delay
    // taken from the DELAY parameter.
    std::vector<std::string_view> OtherLines;
};

// In this order: the first kind whose type the model's type begins with (gates) or equals (the rest).
const std::vector<TDigitalKind>& DigitalKinds() {
    // Built on first use and shared by every call. Gate entries match by prefix, so AND3 finds
    // AND; NAND3 does not begin with AND and NOR2 does not begin with OR, so each reaches its own
    // entry.
    static const std::vector<TDigitalKind> kinds = {
        {"AND",
         true,
         0,
         1,
         "AAND [%s] %s AND",
         {".MODEL AND d_and(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
        {"NAND",
         true,
         0,
         1,
         "ANAND [%s] %s NAND",
         {".MODEL NAND d_nand(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
        {"NOR",
         true,
         0,
         1,
         "ANOR [%s] %s NOR",
         {".MODEL NOR d_nor(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
        {"OR",
         true,
         0,
         1,
         "AOR [%s] %s OR",
         {".MODEL OR d_or(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
        {"CLK_DFF",
         false,
         2,
         2,
         "ADFF %s null null %s DFF",
         {".MODEL DFF d_dff(clk_delay={DELAY} rise_delay={DELAY} fall_delay={DELAY} data_load=0 "
          "clk_load=0)"}},
        {"CLK_JKFF",
         false,
         3,
         2,
         "AJKFF %s null null %s JKFF",
         {".MODEL JKFF d_jkff(clk_delay={DELAY} rise_delay={DELAY} fall_delay={DELAY} jk_load=0 "
          "clk_load=0)"}},
        {"CLK_SRFF",
         false,
         3,
         2,
         "ASRFF %s null null %s SRFF",
         {".MODEL SRFF d_srff(clk_delay={DELAY} rise_delay={DELAY} fall_delay={DELAY} sr_load=0 "
          "clk_load=0)"}},
        {"CLK_TFF",
         false,
         2,
         2,
         "ATFF %s null null %s TFF",
         {".MODEL TFF d_tff(clk_delay={DELAY} rise_delay={DELAY} fall_delay={DELAY} t_load=0 clk_load=0)"}},
        {"INV",
         false,
         1,
         1,
         "AINV %s %s INV",
         {".MODEL INV d_inverter(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
        {"LATCH",
         false,
         2,
         1,
         "ADLATCH %s null null %s null DLATCH",
         {".MODEL DLATCH d_dlatch(enable_delay={DELAY} rise_delay={DELAY} fall_delay={DELAY} data_load=0 "
          "enable_load=0)"}},
        {"SRFF",
         false,
         2,
         2,
         "ASRLATCH %s IND3 null null %s SRLATCH",
         {".MODEL SRLATCH d_srlatch(rise_delay={DELAY} fall_delay={DELAY} sr_load=0 enable_load=0)"}},
        {"XOR",
         false,
         2,
         1,
         "AXOR [%s] %s XOR",
         {".MODEL XOR d_xor(rise_delay={DELAY} fall_delay={DELAY} input_load=0)"}},
    };
    return kinds;
}

const TDigitalKind& FindDigitalKind(std::string_view type) {
    for (const TDigitalKind& kind : DigitalKinds())
        if (kind.Gate ? StartsWithText(type, kind.Type) : SameText(type, kind.Type)) return kind;
    // A type that matches no entry raises instead of falling back to some kind.
    throw std::invalid_argument("no digital primitive " + std::string(type));
}

// The device line with its two %s filled in order.
std::string FillDeviceLine(std::string_view format, std::string_view inputs, std::string_view outputs) {
    // Only the first two %s are filled, and any later one is copied as text. The lists begin with
    // a blank, so AINV %s %s INV with inputs " IND1" and outputs " OUTD1" gives AINV  IND1  OUTD1
    // INV, and the gate form [%s] gives [ IND1 IND2].
    std::string line;
    std::string_view fills[] = {inputs, outputs};
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format.substr(i, 2) == "%s" && next < 2) {
            line += fills[next++];
            ++i;
        } else {
            line += format[i];
        }
    }
    return line;
}

// The SR latch takes its enable from a third bridge held at logic one.
constexpr std::string_view kSrLatchEnable[] = {
    "V3    INA3 GND  2",
    "AADC3 [INA3] [IND3] ADC",
    ".MODEL ADC adc_bridge (in_low=1.5 in_high=1.5)",
};

// The ADC block loads its input with RIN and lets a switch with threshold TH and hysteresis HYSTWD
// connect a 3 V source to a 1 ohm load. With RON 0.5 the node INA sits at 3*1/1.5 = 2 V, and with
// ROFF 2 at 3*1/3 = 1 V, on either side of the bridge's 1.5 V level. The DAC block drives VOL or
// VOH through ROUT.
constexpr std::string_view kBridgeSubckts[] = {
    ".SUBCKT ADC IN GND IND params: RIN=10Meg TH=2.5 HYSTWD=0.1",
    "RIN  IN  GND {RIN}",
    "SW   V3  INA IN GND SW",
    "R1   INA GND 1",
    "V3   V3  GND 3",
    "AADC [INA] [IND] ADC",
    ".MODEL ADC adc_bridge (in_low=1.5 in_high=1.5)",
    ".MODEL SW SW(VT={TH} VH={HYSTWD} RON=0.5 ROFF=2)",
    ".ENDS ADC",
    ".SUBCKT DAC OUTD OUT params: ROUT=10 VOL=0 VOH=5",
    "ADAC [OUTD] [OUTA] DAC",
    "ROUT OUTA OUT {ROUT}",
    ".MODEL DAC dac_bridge (out_low={VOL} out_high={VOH})",
    ".ENDS DAC",
};

} // namespace

int ParseIntegerValue(std::string_view text, std::string_view what) {
    int value = 0;
    // from_chars reads only decimal digits with an optional minus sign. Empty text, a leading plus
    // or blank, a suffix as in 2k or 2.0, and a value beyond int all raise, so "12" gives 12 and
    // "1e1" raises.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument(std::string(what) + " is not an integer: '" + std::string(text) + "'");
    return value;
}

void MakePwlElementSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra) {
    // Read before MakeSubcktHeader drops the type token.
    const std::string type = UpperCase(card.GetToken(2));
    MakeSubcktHeader(card, subcktName, {"1", "2"});
    // With nodes 1 and 2 the items start at 5: IC at 5, NSEG at 6, then X0 Y0 X1 Y1 ... from 7.
    PlaceParameters(card, 5, {{"IC", "1"}, {"NSEG", "2"}});
    const int segments = ParseIntegerValue(card.Value("NSEG"), "NSEG");
    if (segments < 0 || segments > kMaxSegments)
        throw std::invalid_argument("NSEG out of range: " + Number(segments));
    std::vector<TParameterDefault> points;
    // NSEG segments need NSEG + 1 points; NSEG=2 places X0 Y0 X1 Y1 X2 Y2 at tokens 7 to 12, each
    // defaulting to 0.
    for (int k = 0; k <= segments; ++k) {
        points.push_back({"X" + Number(k), "0"});
        points.push_back({"Y" + Number(k), "0"});
    }
    PlaceParameters(card, 7, points);

    // The current-defined resistor reads its characteristic the other way round.
    const std::string p = type == "IPWLR" ? "Y" : "X";
    const std::string q = type == "IPWLR" ? "X" : "Y";
    // C is the value of the first segment's line at p = 0: with X0=0 Y0=1 X1=2 Y1=5 it is (2*1 -
    // 0*5)/(2-0) = 1.
    extra.push_back(".PARAM C = {(" + p + "1*" + q + "0 - " + p + "0*" + q + "1) / (" + p + "1 - " + p +
                    "0)}");
    for (int k = 0; k < segments; ++k) {
        // A_k is segment k's slope less A_0 through A_(k-1), so A_0 + ... + A_k is the slope of
        // segment k. Adding X2=4 Y2=5 to the points above gives A0 = 2 and A1 = (5-5)/(4-2) - A0 =
        // -2.
        std::string line = ".PARAM A" + Number(k) + " = {(" + q + Number(k + 1) + "-" + q + Number(k) +
                           ")/(" + p + Number(k + 1) + "-" + p + Number(k) + ")";
        for (int j = 0; j < k; ++j) line += "-A" + Number(j);
        extra.push_back(line + "}");
    }

    std::string source;
    std::string control;
    if (type == "VPWLR") {
        // A current set by the voltage across the pins, so the element acts as a resistor with the
        // tabulated characteristic.
        source = "Bx 1 2 I = C + A0*v(1,2)";
        control = "v(1,2)";
    } else if (type == "IPWLR") {
        source = "Bx 1 2 V = C + A0*i(Bx)";
        control = "i(Bx)";
    } else if (type == "PWLC") {
        // A 1 F capacitor whose voltage the B source sets. Vx senses its current and Fx copies it
        // between pins 1 and 2, so the pin current follows the rate of change of the table value
        // of v(1,2).
        extra.insert(extra.end(), {"Cx 4 0 1", "Vx 4 3 0V", "Fx 1 2 Vx 1"});
        source = "Bx 0 3 V = C + A0*v(1,2)";
        control = "v(1,2)";
    } else {
        // A 1 H inductor driven by the B source with the table value of the pin current. Ex copies
        // its voltage onto pins 1 and 2, so the pin voltage follows the rate of change of that
        // value.
        extra.insert(extra.end(), {"Lx 3 0 1", "Ex 1 2 3 0 1"});
        source = "Bx 0 3 I = C + A0*i(Ex)";
        control = "i(Ex)";
    }
    // Each inner breakpoint p_j adds A_j*uramp(control - p_j), which is zero below it, so past p_j
    // the slope is A_0 + ... + A_j. In the example the source is 1 + 2*x - 2*uramp(x-2), which
    // stays 5 for any x at or above 2.
    for (int j = 1; j < segments; ++j)
        source += " + A" + Number(j) + "*uramp(" + control + "-" + p + Number(j) + ")";
    extra.push_back(source);
    extra.push_back(".ENDS " + subcktName);
}

void MakeDigitalSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra, int inputs) {
    const std::string type = UpperCase(card.GetToken(2));
    const TDigitalKind& kind = FindDigitalKind(type);
    // n is the caller's count for gates and the table's count for the rest; the pins read
    // OUT1..OUTm, GND, IN1..INn in that order.
    const int n = kind.Gate ? inputs : kind.Inputs;
    const int m = kind.Outputs;
    std::vector<std::string> nodes = NumberedNames("OUT", m);
    nodes.emplace_back("GND");
    for (std::string& input : NumberedNames("IN", n)) nodes.push_back(std::move(input));
    MakeSubcktHeader(card, subcktName, nodes);

    // a counts the nodes, so the items start at a + 3: for a two-input AND (n=2, m=1, a=4), IC
    // sits at 7, DELAY at 14 and LOGIC at 15.
    const int a = n + m + 1;
    PlaceParameters(card, a + 3,
                    {{"IC", "0"},
                     {"RIN", "10Meg"},
                     {"ROUT", "10"},
                     {"TH", "2.5"},
                     {"HYSTWD", "0.1"},
                     {"VOL", "0"},
                     {"VOH", "5"},
                     {"DELAY", "0"}});
    // INV takes no LOGIC item. The other kinds get LOGIC at a + 11, mapped to -1 for NEG and 1
    // otherwise, and each PlaceParameters call cuts the card after what it placed.
    if (type != "INV") {
        PlaceParameters(card, a + 11, {{"LOGIC", "POS"}});
        ReplaceChoice(card, a + 11, "LOGIC", "NEG", "-1", "1");
        if (type.starts_with("CLK_")) {
            // Clocked flip-flops add TRIG_COND at a + 12, 1 for 1_TO_0 and 0 for anything else. A
            // LATCH adds ENABLE_LEVEL there instead and keeps its value as given.
            PlaceParameters(card, a + 12, {{"TRIG_COND", "0_TO_1"}});
            ReplaceChoice(card, a + 12, "TRIG_COND", "1_TO_0", "1", "0");
        } else if (type == "LATCH") {
            PlaceParameters(card, a + 12, {{"ENABLE_LEVEL", "1"}});
        }
    }

    // The bridge definitions come first, then one ADC instance per input, turning the analogue pin
    // INk into the digital node INDk.
    extra.insert(extra.end(), std::begin(kBridgeSubckts), std::end(kBridgeSubckts));
    for (int k = 1; k <= n; ++k)
        extra.push_back("X" + Number(k) + " IN" + Number(k) + " GND IND" + Number(k) +
                        " ADC params: RIN={RIN} TH={TH} HYSTWD={HYSTWD}");
    std::string inputList;
    for (int k = 1; k <= n; ++k) inputList += " IND" + Number(k);
    std::string outputList;
    for (int k = 1; k <= m; ++k) outputList += " OUTD" + Number(k);
    // The SR latch's device line names IND3, which only these lines create: a 2 V source above the
    // bridge's 1.5 V level holds it at one.
    if (type == "SRFF") extra.insert(extra.end(), std::begin(kSrLatchEnable), std::end(kSrLatchEnable));
    extra.push_back(FillDeviceLine(kind.DeviceLine, inputList, outputList));
    extra.insert(extra.end(), kind.OtherLines.begin(), kind.OtherLines.end());
    // One DAC per output turns the digital node OUTDk into the analogue pin OUTk.
    for (int k = 1; k <= m; ++k)
        extra.push_back("X" + Number(k) + " OUTD" + Number(k) + " OUT" + Number(k) +
                        " DAC params: ROUT={ROUT} VOL={VOL} VOH={VOH}");
    extra.push_back(".ENDS " + subcktName);
}

void MakeComparatorSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra) {
    // Four pins put the items at 7, in the order IC, RIN, ROUT, VOL, VOH, HYSTWD, DELAY.
    MakeSubcktHeader(card, subcktName, {"OUT", "GND", "IN1", "IN2"});
    PlaceParameters(card, 7,
                    {{"IC", "0"},
                     {"RIN", "10Meg"},
                     {"ROUT", "10"},
                     {"VOL", "0"},
                     {"VOH", "5"},
                     {"HYSTWD", "0.1"},
                     {"DELAY", "0"}});
    // Each input is loaded by RIN to GND. The B source drives internal node 1, which reaches OUT
    // through ROUT.
    extra.insert(extra.end(), {"RIN1 IN1 GND {RIN}", "RIN2 IN2 GND {RIN}", "ROUT 1 OUT {ROUT}",
                               "Bx   1 GND V = VOL + (VOH-VOL)*u(v(IN1,IN2)+HYSTWD/2)*u(v(IN2,IN1)+HYSTWD/2)",
                               ".ENDS " + subcktName});
}

void MakeControlledSwitchSubckt(TSpiceCard& card, const std::string& subcktName, TLineList& extra) {
    const std::string type = UpperCase(card.GetToken(2));
    MakeSubcktHeader(card, subcktName, {"1", "2", "3", "4"});
    // The items run from ROFF at 7 to LEVEL at 16, so IC, LOGIC and IFLOW sit at 13, 14 and 15 for
    // the choices below.
    PlaceParameters(card, 7,
                    {{"ROFF", "1Meg"},
                     {"RSAT", "10Meg"},
                     {"TH", "0"},
                     {"HYSTWD", "1m"},
                     {"VSAT", "0"},
                     {"GAIN", "10"},
                     {"IC", "OPEN"},
                     {"LOGIC", "POS"},
                     {"IFLOW", "UNIDIR"},
                     {"LEVEL", "1"}});
    // IC=CLOSE becomes IC=1, LOGIC=NEG becomes LOGIC=-1 and IFLOW=BIDIR becomes IFLOW=2; any other
    // value gives 0, 1 and 1.
    ReplaceChoice(card, 13, "IC", "CLOSE", "1", "0");
    ReplaceChoice(card, 14, "LOGIC", "NEG", "-1", "1");
    ReplaceChoice(card, 15, "IFLOW", "BIDIR", "2", "1");

    std::string control;
    // ICQ types sense the control current with a 0 V source between pins 3 and 4 and switch on it,
    // while the rest switch on v(3,4). Either switch takes TH and HYSTWD as threshold and
    // hysteresis and closes the 3 V source onto the 1 ohm load at node 6.
    if (type.starts_with("ICQ")) {
        extra.insert(extra.end(),
                     {"VSW 3 4 0V", "WSW 5 6 VSW CSW", ".MODEL CSW CSW(IT={TH} IH={HYSTWD} RON=0.5 ROFF=2)"});
        control = "i(VSW)";
    } else {
        extra.insert(extra.end(), {"SW 5 6 3 4 SW", ".MODEL  SW  SW(VT={TH} VH={HYSTWD} RON=0.5 ROFF=2)"});
        control = "v(3,4)";
    }
    // The first term is v(1,2)/ROFF with the switch off, since 2 - v(6) is then 1, and it vanishes
    // with the switch on. The line ends with + and continues on the next line.
    extra.insert(extra.end(), {"V3 5 0 3V", "R1 6 0 1", "Bx 1 2 I = (2-v(6))*v(1,2)/ROFF +"});
    // v(6) is 2 with the switch on and 1 with it off, so (v(6)-1) selects the saturated branch.
    const std::string saturated =
        type.ends_with("NEG")
            ? "+          (v(6)-1)*((v(1,2)-VSAT)/RSAT + (LEVEL-1)*uramp((VSAT-v(1,2))/RSAT + v(1,2)/ROFF - "
              "LOGIC*GAIN*("
            : "+          (v(6)-1)*((v(1,2)-VSAT)/RSAT - (LEVEL-1)*uramp((v(1,2)-VSAT)/RSAT - v(1,2)/ROFF - "
              "LOGIC*GAIN*(";
    // Closes the open brackets after the control minus the threshold shifted by half the
    // hysteresis, signed by LOGIC; with TH=0, HYSTWD=1m and LOGIC=1 the subtracted value is -0.5m.
    extra.push_back(saturated + control + "-(TH-LOGIC*HYSTWD/2))))");
    extra.push_back(".ENDS " + subcktName);
}

} // namespace corvane
