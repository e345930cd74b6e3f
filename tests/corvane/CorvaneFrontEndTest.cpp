/*
 * Tests the Corvane front end, which rewrites library model text card by card into the form the
 * simulator takes. The Convert helper runs a TCorvaneFrontEnd with the fixed name NEWNAME and
 * parameters GAIN=5. TFakePreProcessor stands in for the pre-processor that expands VARS
 * subcircuits: it records the lines it is handed and answers with a fixed list or a failure. The
 * tests cover the card rewrites, bridge bracketing, VARS expansion and the error paths. The last
 * test sends the front end's output through the back end and gets the original library text back.
 */
#include "corvane/CorvaneFrontEnd.h"
#include "corvane/CorvaneBackEnd.h"
#include "support/Utf16.h"
#include "tests/FrontEndTesting.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using testing_support::NoPreProcessor;

// Every call asks for NEWNAME with GAIN=5. The name shows up in the output only where a VARS
// subcircuit is expanded, as in ExpandsVarsSubcircuitUnderTheRequestedName.
std::string Convert(std::string_view model, const TPreProcessor& preProcess = NoPreProcessor) {
    return TCorvaneFrontEnd(preProcess).Convert(model, "NEWNAME", "GAIN=5");
}

// Inputs use LF line breaks and expected outputs use CR LF, as the conversion writes them.
struct TModelCase {
    std::string model;
    std::string converted;
};

// Worked switch case: VON=2 VOFF=1.5 gives VT=VON=2 and VH=VON−VOFF=0.5. ROFF=1000000000000 is
// added when absent, and RON=1.0 is added only when the card has no RON.
TEST(CorvaneFrontEnd, ConvertsEachCardKind) {
    const std::vector<TModelCase> cases = {
        // .IC and .NODESET: pairs become items, items stay, a last token without partner stays
        {".IC V(1)=0 V(2)=5", ".IC V(1)=0 V(2)=5"},
        {".IC 1 0 2 5", ".IC V(1)=0 V(2)=5"},
        {".NODESET 1 0 OUT 5", ".NODESET V(1)=0 V(OUT)=5"},
        {".nodeset v(out)=1 2 3 7", ".nodeset v(out)=1 V(2)=3 7"},
        {".IC V 0", ".IC V(V)=0"},
        // switch models get a threshold and a hysteresis
        {".MODEL S1 VSWITCH VON=2 VOFF=1.5", ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VT=2 VH=0.5"},
        {".MODEL S1 SW", ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VT=1.0 VH=1"},
        {".model s2 sw(voff=0 ron=5 von={v1})", ".model s2 SW ron=5 ROFF=1000000000000 VT={v1} VH={v1}"},
        {".MODEL S3 CSW IT=1", ".MODEL S3 CSW IT=1"},
        {".MODEL D1 D IS=1n", ".MODEL D1 D IS=1n"},
        // .NODE_MAP becomes a comment the back end turns back
        {".NODE_MAP a b", "*NODE_MAP a b"},
        {".node_map a b", "*node_map a b"},
        // pin names of subcircuit calls go
        {"X1 A B MYSUB PINNAMES: IN OUT PARAMS: G=2", "X1 A B MYSUB PARAMS: G=2"},
        {"X1 A B MYSUB pinnames: IN OUT", "X1 A B MYSUB"},
        {"X1 A B MYSUB", "X1 A B MYSUB"},
        // lower-case device letters and other cards are only re-joined
        {"x1 A B MYSUB PINNAMES: IN", "x1 A B MYSUB PINNAMES: IN"},
        {"B1   a  b  V={V(c)*2}", "B1 a b V={V(c)*2}"},
        {"* a   comment", "* a comment"},
        // blank lines and ; comments stay as they are; the text never ends with a line break
        {"R1 a b 1k\n\n; note  \nC1 a 0 1p\n\n", "R1 a b 1k\r\n\r\n; note  \r\nC1 a 0 1p"},
        {"R1 a b\n+ 1k", "R1 a b 1k"},
    };
    // The input text is streamed so that a failing case names itself.
    for (const TModelCase& c : cases) EXPECT_EQ(Convert(c.model), c.converted) << c.model;
}

// The first two connections of an A card are bracketed only when the model it names is an
// adc_bridge or dac_bridge model found in the card's scope. The type matches in any case, and
// already bracketed connections are not bracketed twice. A model inside another subcircuit, a
// digital gate model, or too few tokens leaves the card as written.
TEST(CorvaneFrontEnd, BracketsBridgeConnectionsOfBridgeModelsInScope) {
    const std::vector<TModelCase> cases = {
        {"A1 in dig ADC1\n.MODEL ADC1 adc_bridge(in_low=0.3)",
         "A1 [in] [dig] ADC1\r\n.MODEL ADC1 adc_bridge in_low=0.3"},
        {"A1 [in] [dig] ADC1\n.MODEL ADC1 ADC_BRIDGE", "A1 [in] [dig] ADC1\r\n.MODEL ADC1 ADC_BRIDGE"},
        {"A1 dig out DAC1 : x\n.MODEL DAC1 dac_bridge", "A1 [dig] [out] DAC1 : x\r\n.MODEL DAC1 dac_bridge"},
        {"A1 a b GATE\n.MODEL GATE d_and", "A1 a b GATE\r\n.MODEL GATE d_and"},
        // no model line in scope: the card stays as written
        {"A1 in dig ADC9", "A1 in dig ADC9"},
        {".SUBCKT S in\nA1 in dig ADC1\n.ENDS S\n.SUBCKT T in\n.MODEL ADC1 adc_bridge\n.ENDS T",
         ".SUBCKT S in\r\nA1 in dig ADC1\r\n.ENDS S\r\n.SUBCKT T in\r\n.MODEL ADC1 adc_bridge\r\n.ENDS T"},
        {"A1", "A1"},
    };
    for (const TModelCase& c : cases) EXPECT_EQ(Convert(c.model), c.converted) << c.model;
}

// Only a .SUBCKT header with VARS: starts an expansion. "vars:" in a comment or on an X card does
// not, so these texts convert unchanged with NoPreProcessor.
TEST(CorvaneFrontEnd, TextWithoutVarsHeaderNeverStartsThePreProcessor) {
    EXPECT_EQ(Convert(".SUBCKT S 1 2\nR1 1 2 1k\n* vars: in a comment\n.ENDS S"),
              ".SUBCKT S 1 2\r\nR1 1 2 1k\r\n* vars: in a comment\r\n.ENDS S");
    EXPECT_EQ(Convert(".SUBCKT S 1 2\nX1 1 2 T VARS: A=1\n.ENDS S"),
              ".SUBCKT S 1 2\r\nX1 1 2 T VARS: A=1\r\n.ENDS S");
}

// Stands in for the simulator: records the temporary deck and answers with a fixed text.
struct TFakePreProcessor {
    // Lines written back into the caller's list, and only when succeeds is true.
    TLineList answer;
    bool succeeds = true;
    // Copy of the list as handed in, taken before any answer replaces it.
    TLineList seen;
    int calls = 0;
    // The returned function captures this, so the fake must outlive every call of it.
    TPreProcessor Function() {
        return [this](TLineList& lines) {
            ++calls;
            seen = lines;
            if (succeeds) lines = answer;
            return succeeds;
        };
    }
};

// The pre-processor gets the subcircuit name, an Xx line calling it with the requested VARS
// values, the subcircuit itself and .END. From the answer, the first two lines, blank lines and
// .END lines (even ".end  ") are dropped, and MYSUB becomes NEWNAME.
TEST(CorvaneFrontEnd, ExpandsVarsSubcircuitUnderTheRequestedName) {
    TFakePreProcessor fake;
    fake.answer = {"MYSUB",
                   "Xx 1 2 MYSUB VARS: GAIN=5",
                   ".SUBCKT MYSUB 1 2",
                   "E1 1 0 2 0 5",
                   ".ENDS MYSUB",
                   "",
                   ".end  ",
                   ""};
    const std::string converted =
        Convert(".SUBCKT MYSUB 1 2 VARS: GAIN=1\nE1 1 0 2 0 {GAIN}\n.ENDS MYSUB", fake.Function());
    // The Xx line uses the header's pins 1 2 and the GAIN=5 passed by Convert. The header keeps
    // its own VARS: GAIN=1.
    EXPECT_EQ(fake.seen, (TLineList{"MYSUB", "Xx 1 2 MYSUB VARS: GAIN=5", ".SUBCKT MYSUB 1 2 VARS: GAIN=1",
                                    "E1 1 0 2 0 {GAIN}", ".ENDS MYSUB", ".END"}));
    EXPECT_EQ(converted, ".SUBCKT NEWNAME 1 2\r\nE1 1 0 2 0 5\r\n.ENDS NEWNAME");
}

// A pre-processor reporting failure is called exactly once. The front end then returns kOk and
// clears the stale "old" text to empty.
TEST(CorvaneFrontEnd, FailingPreProcessorGivesAnEmptyTextWithSuccess) {
    TFakePreProcessor fake;
    fake.succeeds = false;
    const ComPtr<ISimFrontEnd> frontEnd = CreateCorvaneFrontEnd(fake.Function());
    WideString converted = u"old";
    EXPECT_EQ(frontEnd->ConvertModel(u".SUBCKT S 1 VARS: A=1\nR1 1 0 {A}\n.ENDS", u"S2", u"A=2", converted),
              kOk);
    EXPECT_EQ(converted, u"");
    EXPECT_EQ(fake.calls, 1);
}

// Line breaks in the parameter text become spaces on the Xx line, so ".control" stays on that
// line. "\r\n" gives two spaces, so "A=2\n.control\r\nB=3" becomes "A=2 .control  B=3".
TEST(CorvaneFrontEnd, VarsValuesStayOnTheInstanceLine) {
    TFakePreProcessor fake;
    fake.succeeds = false;
    TCorvaneFrontEnd(fake.Function()).Convert(".SUBCKT S 1 VARS: A=1\n.ENDS", "S2", "A=2\n.control\r\nB=3");
    // ASSERT rather than EXPECT, because seen[1] below needs at least two lines: here the name,
    // Xx, .SUBCKT, .ENDS and .END.
    ASSERT_EQ(fake.seen.size(), 5u);
    EXPECT_EQ(fake.seen[1], "Xx 1 S VARS: A=2 .control  B=3");
}

// Calls ExpandVarsSubcircuit directly, which returns true in every case here, even for an empty
// answer.
TEST(CorvaneFrontEnd, ExpandVarsSubcircuitCopesWithOddAnswers) {
    struct TCase {
        TLineList lines;
        TLineList answer;
        std::string newName;
        TLineList expanded;
    };
    const std::vector<TCase> cases = {
        // nothing to expand: untouched, no pre-processor
        {{".SUBCKT S 1"}, {}, "N", {".SUBCKT S 1"}},
        {{}, {}, "N", {}},
        // an answer of nothing but the two leading lines and .END lines gives an empty list
        {{".SUBCKT S 1 VARS: A=1", ".ENDS"}, {"S", "Xx 1 S VARS: A=2", ".END"}, "N", {}},
        {{".SUBCKT S 1 VARS: A=1", ".ENDS"}, {}, "N", {}},
        // a one-line answer is both header and end
        {{".SUBCKT S 1 VARS: A=1", ".ENDS"}, {"S", "Xx", ".SUBCKT S 1"}, "N", {".SUBCKT N 1"}},
        // an empty requested name keeps the expanded one
        {{".SUBCKT S 1 VARS: A=1", ".ENDS"},
         {"S", "Xx", ".SUBCKT S 1", ".ENDS S"},
         "",
         {".SUBCKT S 1", ".ENDS S"}},
        // VARS: as the first token
        {{"VARS: A=1"}, {"t", "x", "R1 1 0 1", ".ENDS"}, "N", {"R1 N 0 1", ".ENDS N"}},
    };
    // A new fake per case, so the recorded lines and call counts of one case never reach the next.
    for (const TCase& c : cases) {
        TFakePreProcessor fake;
        fake.answer = c.answer;
        TLineList lines = c.lines;
        EXPECT_TRUE(ExpandVarsSubcircuit(lines, c.newName, "A=2", fake.Function()));
        // The first input line labels a failure; an empty list gets an empty label.
        EXPECT_EQ(lines, c.expanded) << (c.lines.empty() ? "" : c.lines.front());
    }
}

// An exception escaping the pre-processor gives kUnexpected with the output cleared. The same
// front-end object still converts the next text normally.
TEST(CorvaneFrontEnd, EscapedErrorGivesFailureAndEmptyText) {
    const ComPtr<ISimFrontEnd> frontEnd =
        CreateCorvaneFrontEnd([](TLineList&) -> bool { throw std::runtime_error("broken"); });
    WideString converted = u"old";
    EXPECT_EQ(frontEnd->ConvertModel(u".SUBCKT S 1 VARS: A=1\n.ENDS", u"S", u"", converted), kUnexpected);
    EXPECT_EQ(converted, u"");
    EXPECT_EQ(frontEnd->ConvertModel(u".NODE_MAP a b", u"", u"", converted), kOk);
    EXPECT_EQ(converted, u"*NODE_MAP a b");
}

// The deck conversion undoes each rewrite of the front end.
TEST(CorvaneFrontEnd, DeckConversionGivesBackTheLibraryConstructs) {
    // Uses every construct the front end rewrites: .NODE_MAP, a SW model with VON/VOFF, adc and
    // dac bridge connections, .IC and .NODESET.
    const std::string library = ".SUBCKT LIB in out\n"
                                ".NODE_MAP in out\n"
                                "S1 out 0 in 0 SMOD\n"
                                ".MODEL SMOD SW RON=1 ROFF=1MEG VON=2 VOFF=1.5\n"
                                "A1 in dig ADC1\n"
                                "A2 dig out DAC1\n"
                                ".MODEL ADC1 adc_bridge in_low=0.3 in_high=0.7\n"
                                ".MODEL DAC1 dac_bridge out_low=0 out_high=5\n"
                                ".IC V(in)=0 V(out)=5\n"
                                ".NODESET V(dig)=1\n"
                                ".ENDS LIB";
    const std::string model = Convert(library);
    EXPECT_EQ(model, ".SUBCKT LIB in out\r\n"
                     "*NODE_MAP in out\r\n"
                     "S1 out 0 in 0 SMOD\r\n"
                     ".MODEL SMOD SW RON=1 ROFF=1MEG VT=2 VH=0.5\r\n"
                     "A1 [in] [dig] ADC1\r\n"
                     "A2 [dig] [out] DAC1\r\n"
                     ".MODEL ADC1 adc_bridge in_low=0.3 in_high=0.7\r\n"
                     ".MODEL DAC1 dac_bridge out_low=0 out_high=5\r\n"
                     ".IC V(in)=0 V(out)=5\r\n"
                     ".NODESET V(dig)=1\r\n"
                     ".ENDS LIB");
    WideString deck;
    // The back end turns *NODE_MAP back into .NODE_MAP, VT=2 VH=0.5 back into VON=2 VOFF=1.5, and
    // drops the brackets.
    ASSERT_EQ(CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(model), nullptr, deck), kOk);
    EXPECT_EQ(WideToUtf8(deck), ".SUBCKT LIB in out\r\n"
                                ".NODE_MAP in out\r\n"
                                "S1 out 0 in 0 SMOD\r\n"
                                ".MODEL SMOD SW RON=1 ROFF=1MEG VON=2 VOFF=1.5\r\n"
                                "A1 in dig ADC1\r\n"
                                "A2 dig out DAC1\r\n"
                                ".MODEL ADC1 adc_bridge in_low=0.3 in_high=0.7\r\n"
                                ".MODEL DAC1 dac_bridge out_low=0 out_high=5\r\n"
                                ".IC V(in)=0 V(out)=5\r\n"
                                ".NODESET V(dig)=1\r\n"
                                ".ENDS LIB");
}

} // namespace
} // namespace corvane
