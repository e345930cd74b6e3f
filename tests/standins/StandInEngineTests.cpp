// The stand-in simulator's parts without a running simulator: the result store and its replies, the worker's
// records, the reading of the Corvane dialect, the pre-processor and the ngspice worker itself.
#include "standins/simulator/CorvaneCards.h"
#include "standins/simulator/CorvaneDialect.h"
#include "standins/simulator/DeckFiles.h"
#include "standins/simulator/EngineProtocol.h"
#include "standins/simulator/EngineRun.h"
#include "standins/simulator/PointSweeps.h"
#include "standins/simulator/PreProcessor.h"
#include "standins/simulator/ResultStore.h"
#include "standins/simulator/SimulationCommands.h"
#include "tests/platform/TestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::standin {
namespace {

// Builds a three-vector group of the given kind, with fields in the order name, physical type,
// complex flag, index of the scale vector and values. The scale "time" has index -1 and the other
// two point at it with 0. The complex "out" holds six doubles, which the "Vectors" reply below
// counts as 3 points, so a complex vector stores its values as interleaved pairs.
ResultGroup TwoVectorGroup(const std::string& kind) {
    return {kind,
            {{"time", "PT_SECOND", false, -1, {0, 1, 2}},
             {"R1#P", "PT_AMP", false, 0, {0.5, 0.25, -1}},
             {"out", "PT_VOLT", true, 0, {1, 2, 3, 4, 5, 6}}}};
}

// Add names each group by its kind plus a counter kept per kind, so tran, ac, tran give tran1,
// ac1, tran2. An empty "global" group is always listed first. Group and vector names are matched
// without regard to case: "TRAN1" and "r1#p" both resolve. In a Vectors reply the fourth column
// follows the complex flag and the fifth the point count.
TEST(ResultStoreTest, AnswersTheResultsRequests) {
    ResultStore store;
    EXPECT_EQ(store.Add(TwoVectorGroup("tran")), "tran1");
    EXPECT_EQ(store.Add(TwoVectorGroup("ac")), "ac1");
    EXPECT_EQ(store.Add(TwoVectorGroup("tran")), "tran2");
    // The expected Data reply is a text header followed by the vector's three doubles as raw bytes
    // in host byte order, so it is built with append rather than written as a literal.
    std::string data = "OK 3 0\n";
    for (double value : {0.5, 0.25, -1.0}) data.append(reinterpret_cast<const char*>(&value), sizeof value);
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {"Groups", "OK 4\nglobal\ntran1\nac1\ntran2\n"},
        {"Vectors global", "OK 0\n"},
        {"Vectors tran2",
         "OK 3\n0\t0\tPT_SECOND\t0\t3\ttime\n0\t1\tPT_AMP\t0\t3\tR1#P\n0\t1\tPT_VOLT\t1\t3\tout\n"},
        {"Data tran1\tr1#p", data},
        {"Vectors TRAN1",
         "OK 3\n0\t0\tPT_SECOND\t0\t3\ttime\n0\t1\tPT_AMP\t0\t3\tR1#P\n0\t1\tPT_VOLT\t1\t3\tout\n"},
        {"Vectors tran9", "ERROR 6\n"},
        {"Data tran9\tout", "ERROR 6\n"},
        {"Data tran1\tnothing", "ERROR 11\n"},
        {"Data tran1 out", "ERROR 13\n"},
        {"Groups all", "ERROR 13\n"},
        {"Frobnicate", "ERROR 13\n"},
    };
    // Requests are tab-separated. "Data tran1 out", with a space, gets the same error as an
    // unknown verb or an extra argument to Groups. An unknown group gets one error code whether it
    // comes from Vectors or Data, and an unknown vector gets another.
    for (const auto& c : cases) EXPECT_EQ(store.Answer(c.request), c.reply) << c.request;

    // Delete matches the name without regard to case, as lookups do. It reports false for
    // "global", which cannot be removed.
    EXPECT_TRUE(store.Delete("AC1"));
    EXPECT_FALSE(store.Delete("global"));
    // DeleteAll removes only the added groups; "global" remains and is the only group listed
    // afterwards.
    store.DeleteAll();
    EXPECT_EQ(store.Answer("Groups"), "OK 1\nglobal\n");
    EXPECT_EQ(store.Add(TwoVectorGroup("tran")), "tran3"); // numbered over the store's life
}

// EngineMessage decides which engine output lines become user messages. A line carrying "Note:"
// anywhere is dropped entirely, even after a "Trying gmin" prefix. A "Warning:" after that prefix
// is kept, with the prefix cut off. A line with neither, such as "Trying hard" or an error, passes
// through unchanged.
TEST(EngineProtocolTest, NotesStayOutOfTheMessages) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"Note: Starting dynamic gmin stepping", std::nullopt},
        {"Trying gmin =   1.0000E-03 Note: One successful gmin step", std::nullopt},
        {"Trying gmin =   1.0000E-04 Warning: Further gmin increment", "Warning: Further gmin increment"},
        {"Error on line 3 of /d/a.net", "Error on line 3 of /d/a.net"},
        {"Trying hard", "Trying hard"},
    };
    for (const auto& [line, message] : cases) EXPECT_EQ(EngineMessage(line), message) << line;
}

// Three records of different kinds are encoded back to back and read again through the framing
// reader, so the test checks both record boundaries and the group encoding.
TEST(EngineProtocolTest, GroupsAndRecordsSurviveTheTrip) {
    const ResultGroup group = TwoVectorGroup("dc");
    const std::string bytes = EncodeRecord(RecordKind::Message, "hello") +
                              EncodeRecord(RecordKind::Group, EncodeGroup(group)) +
                              EncodeRecord(RecordKind::End, "Complete");
    RecordReader reader;
    std::vector<Record> records;
    for (char byte : bytes) { // byte by byte, as a pipe may hand them over
        reader.Feed(std::string_view(&byte, 1));
        while (std::optional<Record> record = reader.Next()) records.push_back(*record);
    }
    // Feeding one byte at a time must still yield exactly three records: the reader buffers
    // partial input and neither loses nor repeats a record across splits.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].payload, "hello");
    const ResultGroup back = DecodeGroup(records[1].payload);
    ASSERT_EQ(back.vectors.size(), 3u);
    EXPECT_EQ(back.kind, "dc");
    EXPECT_EQ(back.vectors[2].name, "out");
    EXPECT_TRUE(back.vectors[2].complex);
    // The interleaved complex values and the scale index come back exactly as they were encoded.
    EXPECT_EQ(back.vectors[2].values, group.vectors[2].values);
    EXPECT_EQ(back.vectors[1].xIndex, 0);
    EXPECT_EQ(records[2].kind, RecordKind::End);

    // DecodeGroup insists on an exact length: a payload one byte short and one with a trailing
    // byte are both rejected with runtime_error.
    const std::string payload = EncodeGroup(group);
    EXPECT_THROW(DecodeGroup(payload.substr(0, payload.size() - 1)), std::runtime_error);
    EXPECT_THROW(DecodeGroup(payload + "x"), std::runtime_error);
}

// TranslateCorvaneDeck makes ngspice cards from the dialect, as the expected lines show. A fixed
// title is put in front and a model name given before an R or C value is moved after it. A "+"
// continuation is joined onto its card, and the SWEEP keyword is dropped from .DC. .NODE_MAP,
// .PRINT and .GRAPH cards are removed. Everything from .END on is replaced by a lowercase ".end",
// so "R9" after it is lost.
TEST(CorvaneDialectTest, DeckForNgspice) {
    const EngineDeck deck = TranslateCorvaneDeck({
        "V1 in 0 PULSE 0 1 0 1n 1n 10m 20m",
        "R1 in out RMOD 1k",
        "C1 out 0 CMOD 10p",
        "C2 out 0 10p IC=1",
        "+ M=1",
        ".MODEL RMOD R TC1=0",
        ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VON=2 VOFF=1.5",
        ".MODEL S2 SW RON=1.0 ROFF=1000000000000 VON={VT} VOFF={VT-VH}",
        ".MODEL _1N4148 D IS=1e-14",
        "S$W1 3 0 W1$NCP W1$NCN CS1",
        "H$W1 W1$NCP W1$NCN VSENSE 1",
        "H2 a b VX 1",
        ".DC V1 0 5 0.1 SWEEP V2 0 1 0.5",
        ".NODE_MAP a b",
        ".PRINT tran V(OUT)",
        ".GRAPH OUT analysis=\"tran\" curveLabel=\"OUT\" xLog=\"auto\" yLog=\"auto\" nowarn=true ",
        ".PRINT tran I(R1#P)",
        ".PRINT tran I(V1#P)",
        ".PRINT tran I(Q1#B)",
        ".PRINT tran I(M1#D)",
        ".PRINT tran I(X1.R2#P)",
        ".PRINT tran I(W1#P)",
        ".PRINT tran I(K1#P)",
        ".END",
        "R9 after the end",
    });
    // Switch models are converted from VON/VOFF to VT/VH with VT = VON and VH = VON - VOFF: VON=2
    // and VOFF=1.5 give VT=2 and VH=0.5. A parameterised model gets the same formula in braces.
    // The .PRINT currents end up as one sorted .save after "all": I(V1#P) becomes v1#branch,
    // I(Q1#B) becomes @q1[ib] and I(X1.R2#P) becomes @r.x1.r2[i]. V(OUT) adds nothing because
    // "all" already saves node voltages.
    const std::vector<std::string> expected = {
        "* Corvane stand-in deck",
        "V1 in 0 PULSE 0 1 0 1n 1n 10m 20m",
        "R1 in out 1k RMOD",
        "C1 out 0 10p CMOD",
        "C2 out 0 10p IC=1 M=1",
        ".MODEL RMOD R TC1=0",
        ".MODEL S1 SW RON=1.0 ROFF=1000000000000 VT=2 VH=0.5",
        ".MODEL S2 SW RON=1.0 ROFF=1000000000000 VT={VT} VH={(VT)-(VT-VH)}",
        ".MODEL _1N4148 D IS=1e-14",
        "S$W1 3 0 W1$NCP W1$NCN CS1",
        // the sensing pair of a current-controlled switch is referenced to ground
        "R$W1$REF W1$NCN 0 1",
        "H$W1 W1$NCP W1$NCN VSENSE 1",
        "H2 a b VX 1",
        ".DC V1 0 5 0.1 V2 0 1 0.5",
        ".save all @m1[id] @q1[ib] @r.x1.r2[i] @r1[i] @s$w1[i] v1#branch",
        ".end",
    };
    // graphLines counts the .GRAPH cards that were dropped. Only K1#P, which has no engine form,
    // yields a warning.
    EXPECT_EQ(deck.lines, expected);
    EXPECT_EQ(deck.graphLines, 1);
    EXPECT_EQ(deck.warnings, std::vector<std::string>{"Warning: the current K1#P is not available"});
    // ResultVectorName maps engine vector names back to the dialect's names. A node takes the case
    // it had in a .PRINT request ("out" becomes "OUT"), while an unrequested node such as "in"
    // keeps its engine spelling. Branch currents are mapped by pattern, so vdd#branch and
    // v.x1.v3#branch are translated even though nothing asked for them.
    const struct {
        std::string engine;
        std::string result;
    } names[] = {
        {"out", "OUT"},
        {"@r1[i]", "R1#P"},
        {"v1#branch", "V1#P"},
        {"@q1[ib]", "Q1#B"},
        {"@m1[id]", "M1#D"},
        {"@r.x1.r2[i]", "X1.R2#P"},
        {"@s$w1[i]", "W1#P"}, // the current-controlled switch is S$W1 in the converted deck
        {"vdd#branch", "VDD#P"},
        {"v.x1.v3#branch", "X1.V3#P"},
        {"in", "in"},
        {"time", "time"},
    };
    for (const auto& name : names) EXPECT_EQ(ResultVectorName(deck, name.engine), name.result) << name.engine;
}

// For an A device whose model is an adc_bridge or dac_bridge, each bare port is put in brackets.
// Ports already bracketed and text after ":" are left alone. An A device using any other model
// (d_inverter) or an unknown one (nomodel) is not touched. A6 uses dac1, which is defined after it
// inside the subcircuit, so the models are collected from the whole deck before any port is
// changed.
TEST(CorvaneDialectTest, BridgesGetTheirBracketsBackAndNumericalModelsKeepTheirSubcards) {
    const EngineDeck deck = TranslateCorvaneDeck({
        ".MODEL adc1 adc_bridge in_low=0.3",
        ".MODEL inv1 d_inverter",
        "A1 in dig adc1",
        "A2 dig ndig inv1",
        "A3 [a b] out adc1",
        "A4 in [c d] adc1 : extra",
        "A5 in dig nomodel",
        ".SUBCKT conv a y",
        "A6 a y dac1",
        ".MODEL dac1 dac_bridge",
        ".ENDS conv",
        ".MODEL M_RES numd level=1",
        "+ x.mesh loc=0.0 num=1",
        "+ domain num=1 material=1",
    });
    // The numd model keeps its "+" lines as separate lines instead of having them joined. ".save
    // all" and ".end" are appended even though this deck had no .END.
    const std::vector<std::string> expected = {
        "* Corvane stand-in deck",
        ".MODEL adc1 adc_bridge in_low=0.3",
        ".MODEL inv1 d_inverter",
        "A1 [in] [dig] adc1",
        "A2 dig ndig inv1",
        "A3 [a b] [out] adc1",
        "A4 [in] [c d] adc1 : extra",
        "A5 in dig nomodel",
        ".SUBCKT conv a y",
        "A6 [a] [y] dac1",
        ".MODEL dac1 dac_bridge",
        ".ENDS conv",
        ".MODEL M_RES numd level=1",
        "+ x.mesh loc=0.0 num=1",
        "+ domain num=1 material=1",
        ".save all",
        ".end",
    };
    EXPECT_EQ(deck.lines, expected);
}

TEST(CorvaneCardsTest, TestCircuitFormsBecomeNgspiceCards) {
    const CorvaneCards cards = RewriteCorvaneCards({
        "* title",
        "X$ARB6 ARB5_N1 Vds_1 $$arbsourceARB6 pinnames: N1 OUT ",
        ".subckt $$arbsourceARB6 N1 OUT ",
        "X$Q1 in out 0 Dev pinnames: D G S",
        ".ends",
        "X$S2 a b c 0 gen_switch : RON=1 ROFF=1Meg",
        "+ VON=2.5 VOFF=2.51 pinnames: P N",
        "+ CP CN",
        "I1 0 Drain_3 {idson*pol}",
        ".subckt gen_switch 1 2 3 4",
        "S1 1 2 3 4 SW",
        ".model SW VSWITCH RON={ron} ROFF={roff} VON={von} VOFF={voff}",
        ".ends",
        ".model S2 VSWITCH(VON=1 VOFF=0)",
        ".control",
        "if $x",
        ".endc",
        ".END",
        "I9 after the end",
    });
    // VSWITCH models become SW models with VT as the midpoint of VON and VOFF, VH as half their
    // distance, and RON and ROFF exchanged when VON < VOFF. For S2, with VON=1 and VOFF=0, that
    // gives VT=0.5 and VH=0.5. A missing RON or ROFF takes 1 or 1e6. A subcircuit whose model uses
    // ron, roff, von and voff gets those as params with default 0, sorted by name. The sensing
    // sources and the .save for the top-level current source I1 are placed just before .END.
    const std::vector<std::string> expected = {
        "* title",
        // the pins' currents are sensed: the instance meets its pins through the sensing sources
        "X$ARB6 vq_x_arb6_n1_n vq_x_arb6_out_n __arbsourceARB6",
        ".subckt __arbsourceARB6 N1 OUT",
        // inside a subcircuit an instance's currents have no name
        "X$Q1 in out 0 Dev",
        ".ends",
        "X$S2 vq_x_s2_p_n vq_x_s2_n_n vq_x_s2_cp_n vq_x_s2_cn_n gen_switch params: RON=1 ROFF=1Meg VON=2.5 "
        "VOFF=2.51",
        "",
        "",
        "I1 0 Drain_3 {idson*pol}",
        ".subckt gen_switch 1 2 3 4 params: roff=0 ron=0 voff=0 von=0",
        "S1 1 2 3 4 SW",
        ".model SW SW VT={((von)+(voff))/2} VH={abs((von)-(voff))/2} RON={(von)>=(voff) ? (ron) : (roff)} "
        "ROFF={(von)>=(voff) ? (roff) : (ron)}",
        ".ends",
        ".model S2 SW VT={((1)+(0))/2} VH={abs((1)-(0))/2} RON={(1)>=(0) ? (1) : (1e6)} ROFF={(1)>=(0) ? "
        "(1e6) : (1)}",
        ".control",
        "if $x",
        ".endc",
        "vq_x_arb6_n1 ARB5_N1 vq_x_arb6_n1_n 0",
        "vq_x_arb6_out Vds_1 vq_x_arb6_out_n 0",
        "vq_x_s2_p a vq_x_s2_p_n 0",
        "vq_x_s2_n b vq_x_s2_n_n 0",
        "vq_x_s2_cp c vq_x_s2_cp_n 0",
        "vq_x_s2_cn 0 vq_x_s2_cn_n 0",
        ".save @i1[current]",
        ".END",
        "I9 after the end",
    };
    EXPECT_EQ(cards.lines, expected);
    // vectorNames maps each sensing source's branch to the instance name without its X$ prefix,
    // joined with "#" to the pin name as it was written. The current source I1 maps to I1#P.
    const std::map<std::string, std::string> names = {{"vq_x_arb6_n1#branch", "ARB6#N1"},
                                                      {"vq_x_arb6_out#branch", "ARB6#OUT"},
                                                      {"vq_x_s2_p#branch", "S2#P"},
                                                      {"vq_x_s2_n#branch", "S2#N"},
                                                      {"vq_x_s2_cp#branch", "S2#CP"},
                                                      {"vq_x_s2_cn#branch", "S2#CN"},
                                                      {"@i1[current]", "I1#P"}};
    EXPECT_EQ(cards.vectorNames, names);
}

// ExpandPointSweep turns a LIST sweep of a parameter into one copy of the circuit per point. The
// top-level cards go into the subcircuit swept_point, with the parameter defaulting to 0, and each
// point is an instance x_pointN carrying its value, with 1k read as 1000. Other subcircuit
// definitions stay outside it, and the analysis becomes ".op". Every saved current is repeated for
// each point with x_pointN inserted into its path, while v1#branch is not carried into the .save.
TEST(PointSweepTest, EveryPointIsACopyOfTheCircuit) {
    EngineDeck deck;
    deck.lines = {"* sweep",
                  "V1 in 0 10",
                  "R1 in out {rtop}",
                  ".subckt sub a",
                  "R9 a 0 1",
                  ".ends",
                  ".DC PARAM=rtop LIST 1k 3k",
                  ".param rtop=1",
                  ".save all @r1[i] @r.x1.r9[i] v1#branch",
                  ".end"};
    const std::optional<PointSweep> sweep = ExpandPointSweep(deck);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->kind, "dc");
    EXPECT_EQ(sweep->scale, "rtop");
    EXPECT_EQ(sweep->points, (std::vector<double>{1000, 3000}));
    const std::vector<std::string> expected = {
        "* sweep",
        ".subckt swept_point params: rtop=0",
        "V1 in 0 10",
        "R1 in out {rtop}",
        ".ends swept_point",
        "x_point1 swept_point params: rtop=1000",
        "x_point2 swept_point params: rtop=3000",
        ".subckt sub a",
        "R9 a 0 1",
        ".ends",
        ".op",
        ".param rtop=1",
        ".save all @r.x_point1.r1[i] @r.x_point2.r1[i] @r.x_point1.x1.r9[i] @r.x_point2.x1.r9[i]",
        ".end"};
    EXPECT_EQ(deck.lines, expected);

    // GatherPointSweep folds the single op group back into one "dc" group. Its first vector is the
    // scale, holding the point values. Each other vector has the x_pointN part removed from its
    // name and is listed in order of first appearance, so "out" comes first because x_point2.out
    // does. Values are ordered by point, not by appearance: out is {5, 2.5}. x_point9, which is
    // beyond the two points, and "in", which belongs to no point, are both dropped.
    std::vector<ResultGroup> groups = {{"op",
                                        {{"x_point2.out", "PT_VOLT", false, -1, {2.5}},
                                         {"x_point1.out", "PT_VOLT", false, -1, {5}},
                                         {"v.x_point1.v1#branch", "PT_AMP", false, -1, {-5e-3}},
                                         {"v.x_point2.x1.v3#branch", "PT_AMP", false, -1, {1}},
                                         {"@r.x_point2.r1[i]", "PT_AMP", false, -1, {2.5e-3}},
                                         {"@r.x_point2.x1.r9[i]", "PT_AMP", false, -1, {7}},
                                         {"x_point9.out", "PT_VOLT", false, -1, {9}},
                                         {"in", "PT_VOLT", false, -1, {10}}}}};
    GatherPointSweep(groups, *sweep);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].kind, "dc");
    const std::vector<std::string> names = {"rtop",           "out",    "v1#branch",
                                            "v.x1.v3#branch", "@r1[i]", "@r.x1.r9[i]"};
    ASSERT_EQ(groups[0].vectors.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(groups[0].vectors[i].name, names[i]);
        EXPECT_EQ(groups[0].vectors[i].xIndex, i == 0 ? -1 : 0);
        EXPECT_EQ(groups[0].vectors[i].Points(), 2u);
    }
    EXPECT_EQ(groups[0].vectors[0].values, (std::vector<double>{1000, 3000}));
    EXPECT_EQ(groups[0].vectors[1].values, (std::vector<double>{5, 2.5}));
    EXPECT_TRUE(std::isnan(groups[0].vectors[2].values[1])); // a point without the vector
}

// A DEVICE sweep replaces the named source's value, matched without regard to case, with DC
// {swept_value} and keeps its AC part. DEC 2 from 1 to 10 gives 2 points per decade with both ends
// included: 1, √10 and 10. The AC analysis becomes a single linear point at the F= frequency,
// 1meg. The swept quantity is a voltage because V3 is a voltage source.
TEST(PointSweepTest, ABiasSweepUnderAnAcAnalysis) {
    EngineDeck deck;
    deck.lines = {"* bias", "V3 a 0 20 AC 1", "I1 0 b 1m", "D1 0 a DJ", ".AC DEVICE=v3 DEC 2 1 10 F=1meg",
                  ".end"};
    const std::optional<PointSweep> sweep = ExpandPointSweep(deck);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->kind, "ac");
    EXPECT_EQ(sweep->physicalType, "PT_VOLT");
    ASSERT_EQ(sweep->points.size(), 3u);
    EXPECT_NEAR(sweep->points[1], std::sqrt(10.0), 1e-12);
    EXPECT_EQ(deck.lines[2], "V3 a 0 DC {swept_value} AC 1");
    EXPECT_EQ(deck.lines[6], "x_point1 swept_point params: swept_value=1");
    EXPECT_EQ(deck.lines[9], ".ac lin 1 1000000 1000000");
}

// Each unsupported sweep is refused with invalid_argument naming the card. Cases include another
// analysis beside the sweep, a sweep kind other than LIST or DEC (the "1" of "1 2 0.1" is read as
// the kind), and an empty list. Also refused are an unknown device, a device that is not a source,
// and a DEC sweep starting at 0. DEC 1000 from 1 to 1e9 spans 9 decades, or 9001 points, which is
// above the limit of 1000.
TEST(PointSweepTest, SweepsItCannotRunAreRefused) {
    const struct {
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {{"* t", "R1 a 0 1", ".DC PARAM=r LIST 1 2", ".tran 1u 1m"},
         "a swept analysis must be the deck's only analysis: .DC PARAM=r LIST 1 2"},
        {{"* t", "R1 a 0 1", ".DC PARAM=r 1 2 0.1"}, "the sweep 1 is not supported: .DC PARAM=r 1 2 0.1"},
        {{"* t", "R1 a 0 1", ".DC PARAM=r LIST"}, "a sweep of 1 to 1000 points is needed: .DC PARAM=r LIST"},
        {{"* t", "R1 a 0 1", ".AC DEVICE=V9 LIST 1 F=1"},
         "the swept device is not a voltage or current source of the deck: .AC DEVICE=V9 LIST 1 F=1"},
        {{"* t", "R1 a 0 1", ".AC DEVICE=R1 LIST 1 F=1"},
         "the swept device is not a voltage or current source of the deck: .AC DEVICE=R1 LIST 1 F=1"},
        {{"* t", "V1 a 0 1", ".AC DEVICE=V1 DEC 10 0 1 F=1"},
         "a sweep needs a number of points and a start below its stop: .AC DEVICE=V1 DEC 10 0 1 F=1"},
        {{"* t", "V1 a 0 1", ".AC DEVICE=V1 DEC 1000 1 1e9 F=1"},
         "a sweep of 1 to 1000 points is needed: .AC DEVICE=V1 DEC 1000 1 1e9 F=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[2]);
        EngineDeck deck;
        deck.lines = c.lines;
        try {
            ExpandPointSweep(deck);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // A deck with no PARAM= or DEVICE= sweep is left alone and yields no PointSweep.
    EngineDeck plain;
    plain.lines = {"* t", "V1 a 0 1", ".DC V1 0 1 0.1", ".AC DEC 10 1 1k"};
    EXPECT_FALSE(ExpandPointSweep(plain));
}

// PreProcessNetlist removes "VARS:" from a .SUBCKT header and substitutes the instance's values in
// the body, falling back to the header's defaults. A whole token is replaced, bare or in braces:
// GAIN becomes 5 in "{GAIN}k" and in "E1 ... GAIN", but "GAINS" stays. .IF/.ELSE/.ENDIF are
// evaluated, nested ones included, and only the chosen lines are kept. Names match without regard
// to case. Inside braces a name is replaced but the expression is not evaluated, so IFF(IS<50m,
// ...) becomes IFF(1n<50m, ...). ".NODE_MAP N 2" is left unchanged.
TEST(PreProcessorTest, ExpandsSubcircuitsWithVariables) {
    const struct {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        {{"MYSUB", "Xx 1 2 MYSUB VARS: GAIN=5", ".SUBCKT MYSUB 1 2 VARS: GAIN=1 MODE=fast", "R1 1 2 {GAIN}k",
          "E1 2 0 1 0 GAIN", ".IF MODE==fast", "C1 1 0 1p", ".ELSE", "C1 1 0 1n", ".ENDIF",
          ".IF (GAIN > 2) && 1", "R3 1 0 GAINS", ".ENDIF", ".IF GAIN<2", "R4 1 0 1", ".ENDIF", ".ENDS MYSUB",
          ".END"},
         {"MYSUB", "Xx 1 2 MYSUB VARS: GAIN=5", ".SUBCKT MYSUB 1 2", "R1 1 2 5k", "E1 2 0 1 0 5", "C1 1 0 1p",
          "R3 1 0 GAINS", ".ENDS MYSUB", ".END"}},
        {{"T", "Xx a MYSUB VARS: mode=slow", ".subckt mysub a vars: MODE=fast", ".if mode == 'fast'",
          "R1 a 0 1", ".else", ".if 1", "R2 a 0 2", ".endif", ".endif", ".ends", ".END"},
         {"T", "Xx a MYSUB VARS: mode=slow", ".subckt mysub a", "R2 a 0 2", ".ends", ".END"}},
        {{"* plain deck", "R1 a b", "+ 1k", ".END"}, {"* plain deck", "R1 a b 1k", ".END"}},
        {{"QUELLIN", "X$D1 1 0 DM", ".SUBCKT DM 1 2 vars: N=1.5 IS=1n", ".NODE_MAP N 2",
          ".VAR IC = {IFF(IS<50m, 1, 2)}", "Xx 1 2 DIODE_SPICE vars: N={N} IS={IS}", ".ENDS DM"},
         {"QUELLIN", "X$D1 1 0 DM", ".SUBCKT DM 1 2", ".NODE_MAP N 2", ".VAR IC = {IFF(1n<50m, 1, 2)}",
          "Xx 1 2 DIODE_SPICE vars: N=1.5 IS=1n", ".ENDS DM"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PreProcessNetlist(c.in), c.out) << c.in[0];
    // An .IF with no .ENDIF before .ENDS, and a .SUBCKT with no .ENDS, both throw.
    EXPECT_THROW(PreProcessNetlist({"T", ".SUBCKT S a VARS: X=1", ".IF X", "R1 a 0 1", ".ENDS"}),
                 std::runtime_error);
    EXPECT_THROW(PreProcessNetlist({"T", ".SUBCKT S a VARS: X=1", "R1 a 0 1"}), std::runtime_error);
}

// EvaluateCondition supports SI suffixes (2k is 2000) and the usual precedence, so 1+2*3 is 7. It
// accepts both = and == as equality and both != and <> as inequality. Numbers compare by value (5
// = 5.0). Bare words and quoted strings, spaces included, compare as text. !, && and || are
// supported, and an empty condition throws.
TEST(PreProcessorTest, Conditions) {
    const struct {
        std::string condition;
        bool value;
    } cases[] = {
        {"1", true},          {"0", false},
        {"2k>1000", true},    {"2k<=1000", false},
        {"1+2*3==7", true},   {"(1+2)*3 <> 9", false},
        {"fast==fast", true}, {"'a b'!='a b'", false},
        {"!0 && 1", true},    {"0 || 0", false},
        {"5 = 5.0", true},    {"", false},
    };
    for (const auto& c : cases) {
        if (c.condition.empty()) {
            EXPECT_THROW(EvaluateCondition(c.condition), std::runtime_error);
            continue;
        }
        EXPECT_EQ(EvaluateCondition(c.condition), c.value) << c.condition;
    }
    // These are rejected: an unclosed parenthesis, a trailing operator, an unterminated quote,
    // arithmetic on a word, and two operands with no operator between them.
    for (const char* bad : {"(1", "1 +", "'open", "a*2", "1 2"})
        EXPECT_THROW(EvaluateCondition(bad), std::runtime_error) << bad;
}

// Without version.ini the seven fields take fixed defaults. With the file, version, revision,
// capabilities and display fill positions 1, 2, 4 and 5. The "\r" of a CRLF line is stripped, and
// an empty revision stays empty.
TEST(VersionInfoTest, ReadsTheInstallationsVersionFile) {
    testing::ScratchDirectory scratch;
    EXPECT_EQ(ReadVersionInfo(scratch.Path()),
              (std::vector<std::string>{"Corvane", "0.0", "", "stand-in", "", "", "ngspice-39"}));
    std::ofstream(scratch.File("version.ini"))
        << "version=6.0\r\nrevision=\ncapabilities=quellin_if\ndisplay=6.0\n";
    EXPECT_EQ(ReadVersionInfo(scratch.Path()), (std::vector<std::string>{"Corvane", "6.0", "", "stand-in",
                                                                         "quellin_if", "6.0", "ngspice-39"}));
}

// Included files are read into the deck, and no .control block of any of them reaches ngspice.
TEST(DeckFilesTest, IncludedFilesComeInPlaceAndControlBlocksStayOut) {
    // ExpandDeck is run on decks in this directory, so relative include names resolve against it,
    // including the quoted "sub dir/more.inc" with its space.
    testing::ScratchDirectory scratch;
    std::filesystem::create_directories(scratch.File("sub dir"));
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(scratch.File(name), std::ios::binary) << text;
        return scratch.File(name);
    };
    write("parts.inc",
          "R2 a 0 2\r\n.CONTROL\r\nshell touch x\r\n.endc\r\n.end\r\n.include \"sub dir/more.inc\"\n");
    write("sub dir/more.inc", "R3 a 0 3\n");
    write("models.lib", ".lib slow\n.model d1 D\n  .control\nrun\n.endc\n.endl\n.LIB fast\n.model d2 D\n"
                        ".controls\nshell x\n.endcx\n.lib 'parts.inc' tiny\n.endl fast\n");
    write("tiny.lib", "");
    write("loop.inc", ".include loop.inc\n");
    const std::string fifo = scratch.File("fifo.inc");
    // A FIFO is not a regular file; the fourth case expects it to be refused with an error rather
    // than read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string lib = scratch.File("models.lib");
    const struct {
        std::vector<std::string> deck;
        std::vector<std::string> lines;
        std::vector<std::string> messages;
        bool failed;
    } cases[] = {
        {{".control title", "R1 a 0 1", ".control", "shell touch x", "write x.raw", ".endc", ".op", ".end"},
         {".control title", "R1 a 0 1", ".op", ".end"},
         {"Warning: .control block ignored (in the netlist): this simulator runs no commands from a deck"},
         false},
        {{"* t", ".inc parts.inc", ".op"},
         {"* t", "R2 a 0 2", "R3 a 0 3", ".op"},
         {"Warning: .control block ignored (line 2 of " + scratch.File("parts.inc") +
          "): this simulator runs no commands from a deck"},
         false},
        {{"* t", ".lib " + lib + " FAST", ".lib " + lib + " slow"},
         {"* t", ".model d2 D", ".model d1 D"},
         {"Warning: .control block ignored (line 9 of " + lib +
              "): this simulator runs no commands from a deck",
          "Error: " + scratch.File("parts.inc") + ": no library section tiny",
          "Warning: .control block ignored (line 3 of " + lib +
              "): this simulator runs no commands from a deck"},
         true},
        {{"* t", ".include missing.inc", ".include loop.inc", ".include fifo.inc", ".include"},
         {"* t"},
         {"Error: in the netlist: Cannot open " + scratch.File("missing.inc") + ": No such file or directory",
          "Error: line 1 of " + scratch.File("loop.inc") + ": loop.inc includes itself",
          "Error: in the netlist: Not a regular file: " + fifo + ": Invalid argument",
          "Error: in the netlist: no file name"},
         true},
    };
    for (const auto& c : cases) {
        const WholeDeck whole = ExpandDeck(c.deck, scratch.Path());
        EXPECT_EQ(whole.lines, c.lines) << c.deck[1];
        EXPECT_EQ(whole.messages, c.messages) << c.deck[1];
        EXPECT_EQ(whole.failed, c.failed) << c.deck[1];
    }
}

// ngspice's line numbers count the lines of the whole deck it reads; the messages name the files'.
TEST(PlaceLineNumbers, NamesTheFileAndLineOfEachLine) {
    const std::vector<LinePlace> places = {{}, {"/d/a.net", 1}, {"/d/a.net", 3}, {"/d/parts.lib", 2}};
    const std::pair<std::string, std::string> cases[] = {
        {"Error on line 3 or its substitute:", "Error on line 3 of /d/a.net or its substitute:"},
        {"Netlist line no. 4, new internal line no. 9:",
         "Netlist line no. 2 of /d/parts.lib, new internal line no. 9:"},
        {"Line no. 2, x, missing tokens", "Line no. 1 of /d/a.net, x, missing tokens"},
        {"line 1 is the stand-in's own title", "line 1 is the stand-in's own title"},
        {"Error on line 5, beyond the deck", "Error on line 5, beyond the deck"},
        {"warning, can't find model 'foo' from line", "warning, can't find model 'foo' from line"},
    };
    for (const auto& [message, placed] : cases) EXPECT_EQ(PlaceLineNumbers(message, places), placed);
}

// Each line of the deck the engine reads keeps its place: a continued card its first line, the lines of an
// included file theirs.
TEST(PlaceLineNumbers, TheDeckKeepsThePlacesOfItsLines) {
    testing::ScratchDirectory scratch;
    std::ofstream(scratch.Path() + "/parts.lib") << "* parts\nR9 x 0 1k\n";
    const EngineDeck deck = TranslateCorvaneDeck(
        {"* title", "V1 in 0", "+ DC 1", ".include parts.lib", "R1 in 0 1k", ".end"}, "/d/a.net");
    const WholeDeck whole = ExpandDeck(deck.lines, scratch.Path(), deck.places);
    std::vector<std::string> places;
    for (std::size_t n = 0; n < whole.lines.size(); ++n)
        places.push_back(whole.lines[n] + " @ " + whole.places[n].file + ":" +
                         std::to_string(whole.places[n].line));
    EXPECT_EQ(places, (std::vector<std::string>{"* Corvane stand-in deck @ :0", "* title @ /d/a.net:1",
                                                "V1 in 0 DC 1 @ /d/a.net:2",
                                                "* parts @ " + scratch.Path() + "/parts.lib:1",
                                                "R9 x 0 1k @ " + scratch.Path() + "/parts.lib:2",
                                                "R1 in 0 1k @ /d/a.net:5", ".save all @ :0", ".end @ :0"}));
}

// The worker on its own, as the stand-in runs it.
class EngineTest : public ::testing::Test {
protected:
    // Runs the worker binary on a deck in the scratch directory. Messages are collected one per
    // line, and progress keeps the name of the last analysis reported. An abort callback, if
    // given, can stop the run.
    EngineOutcome Run(const std::vector<std::string>& deck, std::function<bool()> abort = {},
                      const std::string& program = CORVANE_STANDIN_SIM_DIR "/bin/cvngspice") {
        EngineEvents events{[this](std::string_view line) { messages += std::string(line) + "\n"; },
                            [this](std::string_view analysis, std::string_view) { progress = analysis; },
                            std::move(abort)};
        return RunEngine(program, deck, scratch.Path(), events);
    }
    std::string messages;
    std::string progress;
    testing::ScratchDirectory scratch;
    // TMPDIR points the run's temporary files at the scratch directory. It must be declared after
    // scratch, since its initializer reads scratch.Path().
    testing::ScopedVariable tmpdir{"TMPDIR", scratch.Path()};
};

// Six groups come back from five analyses because .noise yields two groups.
TEST_F(EngineTest, RunsEveryAnalysisIntoItsGroup) {
    const EngineOutcome outcome =
        Run({"* all analyses", "V1 in 0 DC 1 AC 1", "R1 in out 1k", "C1 out 0 1u", ".tran 10u 1m",
             ".ac dec 5 1 1k", ".dc V1 0 1 0.5", ".op", ".noise V(out) V1 dec 5 1 1k", ".end"});
    EXPECT_EQ(outcome.status, "Complete") << messages;
    EXPECT_EQ(messages, "");
    std::vector<std::string> kinds; // in the order ngspice runs them
    for (const ResultGroup& group : outcome.groups) kinds.push_back(group.kind);
    ASSERT_EQ(kinds, (std::vector<std::string>{"ac", "dc", "op", "tran", "noise", "noise"}));
    const auto find = [](const ResultGroup& group, const std::string& name) {
        for (const ResultVector& vector : group.vectors)
            if (vector.name == name) return vector;
        ADD_FAILURE() << "no vector " << name;
        return ResultVector{};
    };
    // In tran, "time" is the scale, with index -1, and "out" points at it. The source current
    // v1#branch is typed as a current.
    const ResultGroup& tran = outcome.groups[3];
    EXPECT_EQ(find(tran, "time").physicalType, "PT_SECOND");
    EXPECT_EQ(find(tran, "time").xIndex, -1);
    EXPECT_EQ(find(tran, "out").physicalType, "PT_VOLT");
    EXPECT_EQ(tran.vectors[find(tran, "out").xIndex].name, "time");
    EXPECT_EQ(find(tran, "v1#branch").physicalType, "PT_AMP");
    // The AC frequency scale is real and typed in hertz. "out" is complex with one value per
    // frequency point.
    const ResultGroup& ac = outcome.groups[0];
    EXPECT_FALSE(find(ac, "frequency").complex);
    EXPECT_EQ(find(ac, "frequency").physicalType, "PT_HERTZ");
    EXPECT_TRUE(find(ac, "out").complex);
    EXPECT_EQ(find(ac, "out").Points(), find(ac, "frequency").Points());
    EXPECT_EQ(find(outcome.groups[1], "v-sweep").values, (std::vector<double>{0, 0.5, 1}));
    // At the operating point C1 is open and nothing loads out, so out equals V1's 1 V. An op
    // result has no scale.
    EXPECT_EQ(find(outcome.groups[2], "out").xIndex, -1);
    EXPECT_NEAR(find(outcome.groups[2], "out").values.at(0), 1.0, 1e-9);
}

// The card "Q5 a b" lacks nodes, so the run ends with NetlistErrors, no groups, and a message
// quoting the card as the engine lowercased it.
TEST_F(EngineTest, NetlistErrorsAndCrashesAreReportedNotFatal) {
    EngineOutcome outcome = Run({"* bad", "V1 in 0 1", "Q5 a b", ".tran 1u 1m", ".end"});
    EXPECT_EQ(outcome.status, "NetlistErrors");
    EXPECT_NE(messages.find("q5 a b"), std::string::npos) << messages;
    EXPECT_TRUE(outcome.groups.empty());

    // A worker that dies in ngspice, or leaves without a word: the deck made the engine fail.
    const std::string crashing = scratch.File("crashing");
    // The script reads its stdin to the end so the deck can be written to it in full, then kills
    // itself with SIGSEGV (signal 11).
    std::ofstream(crashing) << "#!/bin/sh\ncat >/dev/null\nkill -SEGV $$\n";
    std::filesystem::permissions(crashing, std::filesystem::perms::owner_all);
    const struct {
        std::string program;
        std::string message;
    } deaths[] = {{crashing, "The simulation engine failed on this netlist (signal 11)\n"},
                  {"/bin/false", "The simulation engine ended without a result (exit status 1)\n"}};
    // A worker killed by a signal and one that exits with status 1 are both classed as
    // NetlistErrors, each with its own message.
    for (const auto& death : deaths) {
        messages.clear();
        outcome = Run({"* crash", ".end"}, {}, death.program);
        EXPECT_EQ(outcome.status, "NetlistErrors");
        EXPECT_EQ(messages, death.message);
    }
}

TEST_F(EngineTest, ConvergenceFailure) {
    // IS=1e-30 and N=0.05 make the diodes extremely steep. itl1=3 allows only three DC iterations,
    // and gmin and source stepping are switched off, so the operating point cannot converge.
    const EngineOutcome outcome =
        Run({"* no convergence", "V1 in 0 10", "D1 in out dd", "D2 out 0 dd", ".model dd D IS=1e-30 N=0.05",
             ".options itl1=3 gminsteps=0 srcsteps=0 noopiter", ".op", ".end"});
    EXPECT_EQ(outcome.status, "ConvergenceFail") << messages;
}

// The children of this process, running or not yet reaped.
std::vector<int> OwnChildren() {
    std::vector<int> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (int child; list >> child;) children.push_back(child);
    }
    return children;
}

// The simulation would run for minutes; the abort comes once the worker reports progress.
TEST_F(EngineTest, AnAbortKillsTheWorker) {
    // A 10 s transient with 100 ns steps would take minutes. The abort returns true as soon as any
    // progress has arrived, so the worker must be killed and reaped mid-run, with no results.
    const EngineOutcome outcome =
        Run({"* long", "V1 in 0 SIN(0 1 1k)", "R1 in out 1k", "C1 out 0 1u", ".tran 100n 10", ".end"},
            [this] { return !progress.empty(); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_TRUE(outcome.groups.empty());
    EXPECT_EQ(progress, "tran");
    EXPECT_TRUE(OwnChildren().empty()) << "the worker is left behind";
}

// No command of a deck, of a file it includes or of a .spiceinit beside it or in the engine's folder runs,
// and relative file names still start from the deck's folder.
TEST_F(EngineTest, RunsNoCommandFromAnyFile) {
    // Each command block touches and writes files named after its source into marks, so an empty
    // marks directory proves that none of the four sources ran.
    const std::string marks = scratch.File("marks");
    std::filesystem::create_directories(marks);
    const auto commands = [&](const std::string& name) {
        return "shell touch " + marks + "/" + name + "\nwrite " + marks + "/" + name + ".raw\n";
    };
    std::ofstream(scratch.File(".spiceinit")) << commands("beside");
    // The second .spiceinit goes into the corvane-<euid> directory under TMPDIR, which EngineTest
    // points at scratch. After the run it must be an empty file.
    const std::string privateDirectory = scratch.File("corvane-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(privateDirectory.c_str(), 0700), 0);
    const std::string ownInit = privateDirectory + "/.spiceinit";
    std::ofstream(ownInit) << commands("own");
    std::ofstream(scratch.File("divider.inc")) << "R2 out 0 1k\n.control\n"
                                               << commands("included") << ".endc\n";
    const EngineOutcome outcome = Run({"* t", "V1 in 0 1", "R1 in out 1k", ".include divider.inc", ".control",
                                       commands("deck"), ".endc", ".op", ".end"});
    EXPECT_EQ(outcome.status, "Complete") << messages;
    EXPECT_TRUE(std::filesystem::is_empty(marks));
    // The included file's warning comes first because its .include precedes the deck's own
    // .control.
    EXPECT_EQ(messages, "Warning: .control block ignored (line 2 of " + scratch.File("divider.inc") +
                            "): this simulator runs no commands from a deck\n"
                            "Warning: .control block ignored (in the netlist): this simulator runs no "
                            "commands from a deck\n");
    ASSERT_EQ(outcome.groups.size(), 1u);
    // out = 0.5 V comes from the 1k/1k divider from 1 V, which shows that R2 from the included
    // file took part.
    for (const ResultVector& vector : outcome.groups[0].vectors)
        if (vector.name == "out") {
            EXPECT_NEAR(vector.values.at(0), 0.5, 1e-9);
        }
    EXPECT_EQ(std::filesystem::file_size(ownInit), 0u);
}

} // namespace
} // namespace corvane::standin
