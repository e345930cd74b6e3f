/*
 * Tests the Quellin front end, which turns model text card by card into text for the host's SPICE.
 * Most tests are tables of input and expected text. The output's CRLF breaks become LF before
 * comparing, and the new name is always "NEWNAME" with the parameters "A=2". Other tests cover
 * failing inputs, the pre-processor that expands "VARS:" subcircuits, state that must not outlive
 * one conversion, very deep nesting, and whole golden libraries. The helpers build a fresh
 * TQuellinFrontEnd on each call, so no state carries from one table row to the next.
 */
#include "quellin/QuellinFrontEnd.h"
#include "standins/host/StandInHost.h"
#include "support/Utf16.h"
#include "tests/FrontEndTesting.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane {
namespace {

using testing_support::NoPreProcessor;

// A fresh front end on each call keeps the marks of one conversion from reaching the next.
std::string Convert(std::string_view model, const TPreProcessor& preProcess = NoPreProcessor) {
    return TQuellinFrontEnd(preProcess).Convert(model, "NEWNAME", "A=2");
}

// The converted text with LF line breaks, for readable expectations.
std::string ConvertLf(std::string_view model) {
    std::string text = Convert(model);
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

struct TModelCase {
    std::string model;
    std::string converted;
};

// The failing model is streamed with each mismatch, so a failure names its table row.
void ExpectConversions(const std::vector<TModelCase>& cases) {
    for (const TModelCase& c : cases) EXPECT_EQ(ConvertLf(c.model), c.converted) << c.model;
}

// ".VAR" becomes ".PARAM" and ".NODE_MAP" is commented out. ".INIT" lines vanish in either case,
// runs of blanks in a comment shrink to one, "+" continuations join their card, trailing empty
// lines go, and "VARS:" becomes "params:".
TEST(QuellinFrontEnd, ConvertsDotCommandsAndPassesOtherCards) {
    ExpectConversions({
        {"\n; only a comment\nR1 a b 1k", "\n; only a comment\nR1 a b 1k"},
        {"*   a  comment", "* a comment"},
        {".VAR A=1", ".PARAM A=1"},
        {".NODE_MAP 1 2", "*NODE_MAP 1 2"},
        {"R1 a b 1k\n.INIT x\n.init\nC1 a 0 1p", "R1 a b 1k\nC1 a 0 1p"},
        // only a header on the first line goes to the pre-processor
        {"* lib\n.SUBCKT S 1 2 VARS: A=1\n.ENDS S", "* lib\n.SUBCKT S 1 2 params: A=1\n.ENDS S"},
        {"R1 a b 1\nX1 a b S vars: A=2", "R1 a b 1\nX1 a b S params: A=2"},
        {"L1 a b 1u\nc1 a b 1p\ne1 a b R5 2", "L1 a b 1u\nc1 a b 1p\ne1 a b R5 2"},
        {".MODEL D1 D IS=1n", ".MODEL D1 D IS=1n"},
        {".MODEL U1 AND IC=0\n.MODEL U2 ANDX\n.MODEL U3 NOR0",
         ".MODEL U1 AND IC=0\n.MODEL U2 ANDX\n.MODEL U3 NOR0"},
        {"R1 a b\n+ 1k\n\n", "R1 a b 1k"},
    });
}

// A one-controller switch with IC=CLOSE becomes a W card ending ON. A four-node one with IC=OPEN
// keeps S and ends OFF. VCSW maps TH/HYSTWD to VT/VH, and LOGIC=NEG swaps RON and ROFF (1 and
// 1Meg). ICSW becomes CSW with IT/IH.
TEST(QuellinFrontEnd, ConvertsSwitchesAndSwitchModels) {
    ExpectConversions({
        {"S1 a b Vsense SW1 IC=CLOSE", "WS1 a b Vsense SW1 ON"},
        {"S2 a b c d SW2 IC=OPEN", "S2 a b c d SW2 OFF"},
        {"S3 a b c d SW3", "S3 a b c d SW3"},
        {".MODEL SW1 VCSW TH=2 HYSTWD=0.5 RON=1 ROFF=1Meg LOGIC=NEG",
         ".MODEL SW1 SW VT=2 VH=0.5 RON=1Meg ROFF=1"},
        {".MODEL SW2 icsw TH=1m HYSTWD=0.1m RON=1 ROFF=1Meg LOGIC=POS",
         ".MODEL SW2 CSW IT=1m IH=0.1m RON=1 ROFF=1Meg"},
    });
}

TEST(QuellinFrontEnd, ControlledSourcesUseTheirControllingDevice) {
    ExpectConversions({
        {"R5 x y 1k\nF1 a b R5 2", "R5 x V$R5$1 1k\nV$R5 V$R5$1 y 0\nF1 a b V$R5 2"},
        {"H1 a b !R5 2\n!R5 x y RM\n.MODEL RM PWLC",
         "H1 a b V$$R5 2\nX$R5 x V$$R5$1 QUELLIN_PWLC_RM\nV$$R5 V$$R5$1 y 0\n.SUBCKT QUELLIN_PWLC_RM 1 2 "
         "params: "
         "IC=1 NSEG=2 X0=0 Y0=0 X1=0 Y1=0 X2=0 Y2=0\n.PARAM C = {(X1*Y0 - X0*Y1) / (X1 - X0)}\n.PARAM A0 = "
         "{(Y1-Y0)/(X1-X0)}\n.PARAM A1 = {(Y2-Y1)/(X2-X1)-A0}\nCx 4 0 1\nVx 4 3 0V\nFx 1 2 Vx 1\nBx 0 3 V = "
         "C + "
         "A0*v(1,2) + A1*uramp(v(1,2)-X1)\n.ENDS QUELLIN_PWLC_RM"},
        // a control name that begins with V marks nothing
        {"Vs x y 0\nF1 a b Vs 2", "Vs x y 0\nF1 a b Vs 2"},
        // a control device not found still gets the probe name
        {"F1 a b R9 2", "F1 a b V$R9 2"},
        {"F1 a b", "F1 a b"},
        // blanks and brackets before the card's letter are no part of its name
        {"R5 x y 1k\n \t F1 a b R5 2", "R5 x V$R5$1 1k\nV$R5 V$R5$1 y 0\nF1 a b V$R5 2"},
        {"R5 x y 1k\n(H1 a b R5 2)", "R5 x V$R5$1 1k\nV$R5 V$R5$1 y 0\nH1 a b V$R5 2"},
        {"R5 x y 1k\nE1 o 0 R5 10", "R5 x y 1k\nE1 o 0 x y 10"},
        {"E1 o 0 3 4 10", "E1 o 0 3 4 10"},
        {"G1 o 0 R9 10", "G1 o 0 R9 10"},
        // in a subcircuit, the device of the same subcircuit
        {".SUBCKT S a\nR5 a 0 1k\nG1 o 0 R5 1\n.ENDS S\nR5 p q 1",
         ".SUBCKT S a\nR5 a 0 1k\nG1 o 0 a 0 1\n.ENDS S\nR5 p q 1"},
    });
}

TEST(QuellinFrontEnd, ConvertsSourceWaveforms) {
    // For PUL, FREQ=100k gives period 1/100k = 1E-5, and DRATIO=0.5 gives width 5E-6. SQU at 1k
    // gives width 0.0005, half its 0.001 period. Expressions such as {f} become braced formulas.
    ExpectConversions({
        {"V1 a 0 PUL V1=0 V2=5 FREQ=100k DRATIO=0.5", "V1 a 0 PULSE (0 5 0.0 0.0 0.0 5E-6 1E-5)"},
        {"V1 a 0 SQU V1=0 V2=5 FREQ=1k", "V1 a 0 PULSE (0 5 0.0 0.0 0.0 0.0005 0.001)"},
        {"V1 a 0 EXP V1=0 V2=1 TAU_R=1u", "V1 a 0 EXP (0 1 0.0 1u 0.0 0.0)"},
        {"V1 a 0 SIN VOFFSET=1 APEAK=2 FREQ=1k", "V1 a 0 SIN (1 2 1k 0.0 0.0)"},
        {"I1 a 0 sin FREQ=1k OFF_UNTIL_DELAY=1 TDELAY=2m", "I1 a 0 sin (0.0 0.0 1k 2m 0.0)"},
        {"V1 a 0 PWL NSEG=2 X0=0 Y0=0 X1=1m Y1=5", "V1 a 0 PWL (0 0 1m 5)"},
        {"V1 a 0 PWL NSEG=0", "V1 a 0 PWL"},
        {"V1 a 0 COS FREQ=1k", "V1 a 0 COS FREQ=1k"},
        {"V1 a 0 SAW FREQ=1k", "V1 a 0 SAW FREQ=1k"},
        {"V1 a 0 TRI FREQ=1k", "V1 a 0 TRI FREQ=1k"},
        {"V1 a 0 DC 5", "V1 a 0 DC 5"},
        {"V1 a 0 PUL V1=0 V2={vh} FREQ={f} DRATIO=0.5",
         "V1 a 0 PULSE (0 {vh} 0.0 0.0 0.0 {0.5/{f}} {1.0/{f}})"},
    });
}

TEST(QuellinFrontEnd, ConvertsCouplingsIntoCouplingFactors) {
    ExpectConversions({
        {"L1 a 0 1u\nL2 b 0 1u\nM1-L1-L2 0.5u", "L1 a 0 1u\nL2 b 0 1u\nK1-L1-L2 L1 L2 0.5"},
        {"M1-L1-L2 0.5u", "K1-L1-L2 L1 L2 5E-7"},
        // MOSFETs of the host's SPICE share the letter
        {"M1 d g s b NMOS L=1u", "M1 d g s b NMOS L=1u"},
        {"M1-L1 0.5u", "M1-L1 0.5u"},
        {"L1 a 0 {la}\nM1-L1-L2 0.5u", "L1 a 0 {la}\nK1-L1-L2 L1 L2 {0.5u/{SQRT({la})}}"},
    });
}

// A switch whose model is missing would have cut its device off the circuit: the user hears of it.
TEST(QuellinFrontEnd, ReportsTheMissingModelOfASwitchThatControlsADevice) {
    // The host receives the panel message the front end prints.
    standin::TStandInHost host;
    EXPECT_EQ(ConvertLf("R5 x y 1\nQ1 a b R5 QM IC=CLOSE\nQ2 c b e QNPN"),
              "R5 x y 1\nQ1 a b R5 QM IC=CLOSE\nQ2 c b e QNPN");
    std::ostringstream messages;
    host.Workspace->Panel->Print(messages);
    EXPECT_EQ(messages.str(), "[Error] Corvane: Model QM of switch Q1 not found: Q1 and R5 left unchanged\n");
}

TEST(QuellinFrontEnd, ConvertsControlledSwitchesAndPrimitiveInstances) {
    ExpectConversions({
        {"R5 x y 1k\nQ1 a b R5 QM IC=CLOSE\n.MODEL QM VCSW TH=1 HYSTWD=0.1",
         "R5 x $LUMORA_INTERNAL_NODE$R5$y 1k\nX$Q1 a b $LUMORA_INTERNAL_NODE$R5$y y QUELLIN_VCSW_QM params: "
         "IC=1\n.MODEL QM SW VT=1 VH=0.1"},
        {"Q2 a b 3 4 QM IC=OPEN\n.MODEL QM D", "X$Q2 a b 3 4 QUELLIN_D_QM params: IC=0\n.MODEL QM D"},
        {"Q2 a b R9 QM\n.MODEL QM D", "X$Q2 a b R9 QUELLIN_D_QM\n.MODEL QM D"},
        {"!R1 a b RM\n.MODEL RM D", "X$R1 a b QUELLIN_D_RM\n.MODEL RM D"},
        {"!R1 a b RM IC=2\n.MODEL RM D", "X$R1 a b QUELLIN_D_RM params: IC=2\n.MODEL RM D"},
        {"!C1 a b RM\n.MODEL RM D X0={x} Y0=1 Y1={y}",
         "X$C1 a b QUELLIN_D_RM X0={x} Y1={y}\n.MODEL RM D X0={x} Y0=1 Y1={y}"},
        {"!X1 a b RM", "!X1 a b RM"},
        // without a model line in scope the card stays as written: a bipolar transistor, or unknown
        {"Q1 c b e QNPN AREA=2", "Q1 c b e QNPN AREA=2"},
        // and so does the device it would control
        {"R5 x y 1\nQ1 a b R5 QM IC=CLOSE", "R5 x y 1\nQ1 a b R5 QM IC=CLOSE"},
        {"R5 x y 1\nQ1 a b R5 QM\n.SUBCKT S\n.MODEL QM VCSW TH=1 HYSTWD=0.1\n.ENDS",
         "R5 x y 1\nQ1 a b R5 QM\n.SUBCKT S\n.MODEL QM SW VT=1 VH=0.1\n.ENDS"},
        {"!R1 a b RM IC=1", "!R1 a b RM IC=1"},
        {"!R1 a b RM\n.SUBCKT S\n.MODEL RM D\n.ENDS", "!R1 a b RM\n.SUBCKT S\n.MODEL RM D\n.ENDS"},
        {"!T1 a b c d N_WIND=2 N1=10 N2=20",
         "X$T1 a b c d IDEALTRANS params: RATIO=2\n.SUBCKT IDEALTRANS 1 2 3 4 params: RATIO=1\nBP  1 2 I=( "
         "-I(BS)*{RATIO} )\nBS  3 4 V=( V(1,2)*{RATIO} )\n.ENDS IDEALTRANS"},
        {"!T1 a b c d e f N_WIND=3 N1=1 N2=2 N3=4", "X$T1 a b c d e f IDEAL3W params: RATIO1=2 RATIO2=4\n"
                                                    ".SUBCKT IDEAL3W 1 2 3 4 5 6 params: RATIO1=1 RATIO2=1\n"
                                                    "BP  1  2 I=( -I(BS1)*{RATIO1} -I(BS2)*{RATIO2} )\n"
                                                    "BS1  3  4 V=( V(1,2)*{RATIO1} )\n"
                                                    "BS2  5  6 V=( V(1,2)*{RATIO2} )\n"
                                                    ".ENDS IDEAL3W"},
    });
}

// Generated subcircuits are compared in full, so every line and its spacing is fixed.
TEST(QuellinFrontEnd, GeneratesPrimitiveSubcircuitsLineForLine) {
    ExpectConversions({
        {".MODEL RM VPWLR", ".SUBCKT QUELLIN_VPWLR_RM 1 2 params: IC=1 NSEG=2 X0=0 Y0=0 X1=0 Y1=0 X2=0 Y2=0\n"
                            ".PARAM C = {(X1*Y0 - X0*Y1) / (X1 - X0)}\n"
                            ".PARAM A0 = {(Y1-Y0)/(X1-X0)}\n"
                            ".PARAM A1 = {(Y2-Y1)/(X2-X1)-A0}\n"
                            "Bx 1 2 I = C + A0*v(1,2) + A1*uramp(v(1,2)-X1)\n"
                            ".ENDS QUELLIN_VPWLR_RM"},
        {".MODEL U1 AND2", ".SUBCKT QUELLIN_AND2_U1 OUT1 GND IN1 IN2 params: IC=0 RIN=10Meg ROUT=10 TH=2.5 "
                           "HYSTWD=0.1 VOL=0 VOH=5 DELAY=0 LOGIC=1\n"
                           ".SUBCKT ADC IN GND IND params: RIN=10Meg TH=2.5 HYSTWD=0.1\n"
                           "RIN  IN  GND {RIN}\n"
                           "SW   V3  INA IN GND SW\n"
                           "R1   INA GND 1\n"
                           "V3   V3  GND 3\n"
                           "AADC [INA] [IND] ADC\n"
                           ".MODEL ADC adc_bridge (in_low=1.5 in_high=1.5)\n"
                           ".MODEL SW SW(VT={TH} VH={HYSTWD} RON=0.5 ROFF=2)\n"
                           ".ENDS ADC\n"
                           ".SUBCKT DAC OUTD OUT params: ROUT=10 VOL=0 VOH=5\n"
                           "ADAC [OUTD] [OUTA] DAC\n"
                           "ROUT OUTA OUT {ROUT}\n"
                           ".MODEL DAC dac_bridge (out_low={VOL} out_high={VOH})\n"
                           ".ENDS DAC\n"
                           "X1 IN1 GND IND1 ADC params: RIN={RIN} TH={TH} HYSTWD={HYSTWD}\n"
                           "X2 IN2 GND IND2 ADC params: RIN={RIN} TH={TH} HYSTWD={HYSTWD}\n"
                           "AAND [ IND1 IND2]  OUTD1 AND\n"
                           ".MODEL AND d_and(rise_delay={DELAY} fall_delay={DELAY} input_load=0)\n"
                           "X1 OUTD1 OUT1 DAC params: ROUT={ROUT} VOL={VOL} VOH={VOH}\n"
                           ".ENDS QUELLIN_AND2_U1"},
    });
}

// Placed items move to fixed positions, unknown ones follow them, choices become numbers.
TEST(QuellinFrontEnd, GeneratedHeadersPlaceTheModelsItems) {
    // Only the header line is compared.
    const auto header = [](std::string_view model) {
        const std::string text = ConvertLf(model);
        return text.substr(0, text.find('\n'));
    };
    // Choices become numbers: close→1, NEG→-1, Bidir→2, and 1_TO_0→1. EXTRA, which is not a placed
    // item, goes last. INV keeps LOGIC=NEG as text.
    EXPECT_EQ(
        header(".MODEL Q1 VCQNEG IC=close LOGIC=NEG GAIN=3 EXTRA=1 IFLOW=Bidir"),
        ".SUBCKT QUELLIN_VCQNEG_Q1 1 2 3 4 params: ROFF=1Meg RSAT=10Meg TH=0 HYSTWD=1m VSAT=0 GAIN=3 IC=1 "
        "LOGIC=-1 IFLOW=2 LEVEL=1 EXTRA=1");
    EXPECT_EQ(header(".model C1 comp VOH=3.3 RIN=1k"), ".SUBCKT QUELLIN_comp_C1 OUT GND IN1 IN2 params: IC=0 "
                                                       "RIN=1k ROUT=10 VOL=0 VOH=3.3 HYSTWD=0.1 DELAY=0");
    EXPECT_EQ(header(".MODEL F1 CLK_JKFF TRIG_COND=1_TO_0"),
              ".SUBCKT QUELLIN_CLK_JKFF_F1 OUT1 OUT2 GND IN1 IN2 IN3 params: IC=0 RIN=10Meg ROUT=10 TH=2.5 "
              "HYSTWD=0.1 VOL=0 VOH=5 DELAY=0 LOGIC=1 TRIG_COND=1");
    EXPECT_EQ(
        header(".MODEL L1 LATCH LOGIC=neg"),
        ".SUBCKT QUELLIN_LATCH_L1 OUT1 GND IN1 IN2 params: IC=0 RIN=10Meg ROUT=10 TH=2.5 HYSTWD=0.1 VOL=0 "
        "VOH=5 DELAY=0 LOGIC=-1 ENABLE_LEVEL=1");
    EXPECT_EQ(
        header(".MODEL I1 INV LOGIC=NEG"),
        ".SUBCKT QUELLIN_INV_I1 OUT1 GND IN1 params: IC=0 RIN=10Meg ROUT=10 TH=2.5 HYSTWD=0.1 VOL=0 VOH=5 "
        "DELAY=0 LOGIC=NEG");
    // NSEG=1 yields only X0..Y1, and the given X1 and Y1 replace the defaults.
    EXPECT_EQ(header(".MODEL RM IPWLR NSEG=1 Y1=2 X1=1"),
              ".SUBCKT QUELLIN_IPWLR_RM 1 2 params: IC=1 NSEG=1 X0=0 Y0=0 X1=1 Y1=2");
}

TEST(QuellinFrontEnd, FaultsEndTheConversionWithFailure) {
    // Bad inputs: a non-integer, huge or negative NSEG; a transformer winding count that is
    // missing, non-numeric, huge, or short of the listed windings; and a switch model without TH
    // or HYSTWD.
    const std::vector<std::string> faults = {
        ".MODEL RM VPWLR NSEG=2.5",         ".MODEL RM VPWLR NSEG=x",
        ".MODEL RM VPWLR NSEG=100000000",   ".MODEL RM VPWLR NSEG=-1",
        "!T1 a b c d N_WIND=two N1=1 N2=2", "!T1 a b c d N1=1 N2=2",
        "!T1 a b N_WIND=2000000000 N1=1",   "!T1 a b N_WIND=2 N1=1 N2=2",
        ".MODEL SW1 VCSW HYSTWD=0.5",       ".MODEL SW1 ICSW TH=1",
    };
    for (const std::string& fault : faults) {
        WideString converted = u"old";
        // Each fault returns kUnexpected and replaces the old text with an empty one.
        EXPECT_EQ(CreateQuellinFrontEnd(NoPreProcessor)->ConvertModel(Utf8ToWide(fault), u"", u"", converted),
                  kUnexpected)
            << fault;
        EXPECT_EQ(converted, u"") << fault;
    }
}

TEST(QuellinFrontEnd, ExpandsVarsSubcircuitsBeforeConverting) {
    TLineList seen;
    // The pre-processor sees the seven input lines and substitutes the expanded ones. The result
    // renames the subcircuit S to NEWNAME.
    const TPreProcessor preProcess = [&](TLineList& lines) {
        seen = lines;
        lines = {"S",   "Xx 1 S VARS: A=2", ".SUBCKT S 1", "!R1 1 0 RM", ".MODEL RM VPWLR NSEG=1", ".ENDS S",
                 ".END"};
        return true;
    };
    const std::string text =
        Convert(".SUBCKT S 1 VARS: A=1\n!R1 1 0 RM\n.MODEL RM VPWLR NSEG={A}\n.ENDS", preProcess);
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(text.substr(0, text.find("\r\n.PARAM")),
              ".SUBCKT NEWNAME 1\r\nX$R1 1 0 QUELLIN_VPWLR_RM\r\n.SUBCKT QUELLIN_VPWLR_RM 1 2 params: IC=1 "
              "NSEG=1 X0=0 "
              "Y0=0 X1=0 Y1=0");
    EXPECT_TRUE(text.ends_with("\r\n.ENDS QUELLIN_VPWLR_RM\r\n.ENDS NEWNAME"));

    WideString converted = u"old";
    // When the pre-processor returns false, the call still answers kOk, with an empty text.
    EXPECT_EQ(CreateQuellinFrontEnd([](TLineList&) {
                  return false;
              })->ConvertModel(u".SUBCKT S 1 VARS: A=1\n.ENDS", u"N", u"A=2", converted),
              kOk);
    EXPECT_EQ(converted, u"");
}

// The set of marked lines belongs to one conversion only.
TEST(QuellinFrontEnd, EachConversionStartsWithoutMarks) {
    TQuellinFrontEnd frontEnd(NoPreProcessor);
    // The first conversion marks R5 as a controller. The second contains no F card, so R5 must
    // come out unchanged.
    EXPECT_EQ(frontEnd.Convert("R5 x y 1k\nF1 a b R5 2", "", ""),
              "R5 x V$R5$1 1k\r\nV$R5 V$R5$1 y 0\r\nF1 a b V$R5 2");
    EXPECT_EQ(frontEnd.Convert("R5 x y 1k\nR6 a b 2", "", ""), "R5 x y 1k\r\nR6 a b 2");
}

// Every level looks up a device of its own body: one index for all scopes, not a scan of each body.
TEST(QuellinFrontEnd, DeeplyNestedSubcircuitsLookUpTheirOwnDevices) {
    // 100000 nested levels each refer to R1 of their own body. The first level must resolve to "a
    // b", and the text must close with ".ENDS".
    constexpr int kDeep = 100000;
    std::string library = "* deep\n";
    for (int i = 0; i < kDeep; ++i) library += ".SUBCKT S a b\nR1 a b 1\nE1 o 0 R1 1\n";
    for (int i = 0; i < kDeep; ++i) library += ".ENDS\n";
    const std::string converted = Convert(library);
    EXPECT_TRUE(converted.starts_with("* deep\r\n.SUBCKT S a b\r\nR1 a b 1\r\nE1 o 0 a b 1\r\n"));
    EXPECT_TRUE(converted.ends_with(".ENDS"));
}

// Each library in the "quellin-model" set must convert to its stored expected text.
TEST(QuellinModelGolden, EveryLibraryConvertsToItsExpectedText) {
    testing_support::ExpectGoldenLibraries("quellin-model",
                                           [] { return CreateQuellinFrontEnd(NoPreProcessor); });
}

} // namespace
} // namespace corvane
