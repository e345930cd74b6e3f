/*
 * Tests how graph lines of a deck are read into a list of nodes, each pairing a simulator vector
 * name with a curve label. ParseGraphLine handles one line at a time and returns true only at an
 * .end line. LoadGraphLabels reads a whole file into the same list. GetWaveName gives a vector's
 * label, or the name itself when it has none. TNodeList keeps the first node of a name, matched in
 * any case.
 */
#include "results/WaveManager.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

struct TGraphLineCase {
    std::string Line;
    bool End;
    std::string VectorName; // empty: no node
    std::string Label;
};

TEST(ParseGraphLine, ReadsTheLabelOfEachKindOfLine) {
    // Labels may be quoted, unquoted or half quoted, and a stray quote is dropped. A graph line
    // whose curveLabel is missing, empty or without a value adds no node; neither does a line that
    // is not a graph line. .end in any case and with surrounding spaces ends the deck, while .ends
    // and .ENDS do not.
    const TGraphLineCase cases[] = {
        {R"(.GRAPH R1#P analysis="tran" curveLabel="R1[i]" xLog="auto" yLog="auto" nowarn=true )", false,
         "R1#P", "R1[i]"},
        {R"(*GRAPH out analysis="tran" curveLabel="out" xLog="auto")", false, "out", "out"},
        {R"(  .graph :n1 curvelabel=n1[v])", false, "n1", "n1[v]"},
        {R"(.GRAPH v2 curveLabel="half)", false, "v2", "half"},
        {R"(.GRAPH v3 curveLabel=half")", false, "v3", "half"},
        // The impedance expression is cut at its first separator: that wave keeps the simulator's name.
        {R"x(.GRAPH "IF(out#p==0, 0, ABS(out/out#P))" analysis="ac" curveLabel="out[z]")x", false, "\"IF",
         "out[z]"},
        {R"(.GRAPH v4 analysis="tran" curveLabel)", false, "", ""},
        {R"(.GRAPH v5 curveLabel="" nowarn=true)", false, "", ""},
        {R"(.GRAPH v6 analysis="tran")", false, "", ""},
        {R"(.PRINT tran V(OUT))", false, "", ""},
        {R"(V1 in 0 curveLabel="x")", false, "", ""},
        {".end", true, "", ""},
        {"  .END  ", true, "", ""},
        {".ends", false, "", ""},
        {".ENDS sub", false, "", ""},
        {"", false, "", ""},
    };
    for (const TGraphLineCase& c : cases) {
        // A fresh manager for each case makes the node count that of this line alone.
        TWaveNameManager manager;
        EXPECT_EQ(manager.ParseGraphLine(c.Line), c.End) << c.Line;
        if (c.VectorName.empty()) {
            EXPECT_EQ(manager.Nodes().Count(), 0) << c.Line;
        } else {
            ASSERT_EQ(manager.Nodes().Count(), 1) << c.Line;
            EXPECT_EQ(manager.Nodes().GetNode(0)->VectorName, c.VectorName) << c.Line;
            EXPECT_EQ(manager.Nodes().GetNode(0)->CurveLabel, c.Label) << c.Line;
        }
    }
}

TEST(ReadGraphLine, GivesTheAnalysisTheWaveIsDrawnFor) {
    // The vector name ends at the parenthesis, giving IM, and only the first analysis option is
    // used.
    const auto graph = ReadGraphLine(R"(*GRAPH IM(R2#P) analysis="ac" curveLabel="R2[i]" analysis="tran")");
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->VectorName, "IM");
    EXPECT_EQ(graph->CurveLabel, "R2[i]");
    EXPECT_EQ(graph->Analysis, "ac") << "the first one counts";
    // A graph line without an analysis option gives an empty analysis; a non-graph line gives
    // nothing.
    EXPECT_EQ(ReadGraphLine(".GRAPH out curveLabel=out")->Analysis, "");
    EXPECT_FALSE(ReadGraphLine(".PRINT ac V(out)"));
}

TEST(NodeList, KeepsTheFirstNodeOfANameInAnyCase) {
    TNodeList nodes;
    nodes.AddNode("R1#P", "R1[i]");
    // This name differs from R1#P only in case, so it is ignored and R1#P keeps its label.
    nodes.AddNode("r1#p", "other");
    nodes.AddNode("out", "out");
    ASSERT_EQ(nodes.Count(), 2);
    EXPECT_EQ(nodes.FindNode("R1#p")->CurveLabel, "R1[i]");
    EXPECT_EQ(nodes.GetNode(1)->VectorName, "out");
    // Indices past the end and below zero both give null.
    EXPECT_EQ(nodes.GetNode(2), nullptr);
    EXPECT_EQ(nodes.GetNode(-1), nullptr);
    EXPECT_EQ(nodes.FindNode("missing"), nullptr);
    nodes.ClearNodes();
    EXPECT_EQ(nodes.Count(), 0);
    EXPECT_EQ(nodes.FindNode("out"), nullptr);
}

class LoadGraphLabels : public ::testing::Test {
protected:
    std::string WriteDeck(const std::string& text) {
        const std::string path = scratch_.File("deck.net");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    testing::ScratchDirectory scratch_;
    TWaveNameManager manager_;
};

TEST_F(LoadGraphLabels, ReadsUpToTheEndLineAndKeepsTheFirstLabel) {
    // This deck uses CRLF line ends. Its .ends inside the subcircuit does not stop reading, the
    // label of out comes from a + continuation line, and the graph line after .end is never read.
    manager_.LoadGraphLabels(WriteDeck(".subckt sub a b\r\n"
                                       "R1 a b 1k\r\n"
                                       ".ends\r\n"
                                       ".GRAPH R1#P curveLabel=\"R1[i]\"\r\n"
                                       ".GRAPH r1#p curveLabel=\"second\"\r\n"
                                       ".GRAPH out\r\n"
                                       "+ analysis=\"tran\" curveLabel=\"OUT\"\r\n"
                                       ".end\r\n"
                                       ".GRAPH late curveLabel=\"late\"\r\n"));
    EXPECT_EQ(manager_.GetWaveName("R1#P"), "R1[i]");
    EXPECT_EQ(manager_.GetWaveName("OUT"), "OUT");
    EXPECT_TRUE(manager_.HasGraphLabel("out"));
    EXPECT_FALSE(manager_.HasGraphLabel("late"));
    EXPECT_EQ(manager_.GetWaveName("late"), "late");
    // Two nodes remain: R1#P and out. The repeated r1#p and the late line add none.
    EXPECT_EQ(manager_.Nodes().Count(), 2);
}

TEST_F(LoadGraphLabels, KeepsTheLabelOfALineLongerThan255Characters) {
    // The vector name alone is 303 characters, so the line is far longer than 255.
    const std::string vector = "x" + std::string(300, 'a') + "#p";
    manager_.LoadGraphLabels(WriteDeck(".GRAPH " + vector + " analysis=\"tran\" curveLabel=\"deep[i]\"\n"));
    EXPECT_EQ(manager_.GetWaveName(vector), "deep[i]");
}

TEST_F(LoadGraphLabels, ReplacesWhatAnEarlierCallReadAndToleratesAMissingFile) {
    manager_.LoadGraphLabels(WriteDeck(".GRAPH a curveLabel=\"A\"\n"));
    EXPECT_TRUE(manager_.HasGraphLabel("a"));
    // A missing file clears the labels read before without raising an error, and names then map to
    // themselves.
    manager_.LoadGraphLabels(scratch_.File("missing.net"));
    EXPECT_FALSE(manager_.HasGraphLabel("a"));
    EXPECT_EQ(manager_.GetWaveName("a"), "a");
}

} // namespace
} // namespace corvane
