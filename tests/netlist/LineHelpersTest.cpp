/*
 * Checks the text helpers of LineHelpers.h and the internal node names. The helpers covered are
 * comment stripping, token extraction, folding of "+" continuation lines in place or by removal,
 * and TOutputText. TOutputText gathers written lines either into one text or into a callback in
 * pieces. The join cases fix the rules: comment and blank lines keep a card open, and the subcards
 * of numerical models stay only with TSubcards::Kept.
 */
#include "netlist/LineHelpers.h"
#include "netlist/InternalNodeNames.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(LineHelpers, StripCommentCutsAtTheFirstSemicolon) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"R1 a b 1k ; load ; more", "R1 a b 1k "},
        {"; all comment", ""},
        {"no comment", "no comment"},
        {"", ""},
    };
    // StripComment works in place and keeps the blank before the semicolon.
    for (const auto& [text, expected] : cases) {
        std::string line = text;
        StripComment(line);
        EXPECT_EQ(line, expected) << text;
    }
}

struct TExtractCase {
    std::string text;
    bool alsoCommas;
    std::string token;
    std::string rest;
};

TEST(LineHelpers, ExtractTokenTakesTheFirstToken) {
    const std::vector<TExtractCase> cases = {
        {"  R1 a b", false, "R1", "a b"},
        {"\t(=,R1\t a", false, "R1", "a"},
        {"(a, b)", false, "a", ", b)"},
        {"(a, b)", true, "a", "b)"},
        {"name = value", false, "name", "= value"},
        {"name = value", true, "name", "value"},
        // Parentheses after the token stay.
        {"x=(1)", true, "x", "(1)"},
        {"D1", true, "D1", ""},
        {" \t,=()", true, "", ""},
        {"", false, "", ""},
    };
    // PeekToken must give the same token as ExtractToken without changing its text. alsoCommas
    // decides whether a comma after the token is removed with it.
    for (const TExtractCase& c : cases) {
        EXPECT_EQ(PeekToken(c.text), c.token) << c.text;
        std::string text = c.text;
        EXPECT_EQ(ExtractToken(text, c.alsoCommas), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

struct TJoinCase {
    TLineList lines;
    TLineList joined;
};

TEST(LineHelpers, JoinContinuationLinesFoldsPlusLines) {
    const std::vector<TJoinCase> cases = {
        {{"R1 a b", "+ 10 ; note"}, {"R1 a b 10"}},
        {{"V1 a 0 PWL(0 0", "+ 1n 1", "  +2n 0)", "C1 a 0 1p", "+ IC=0"},
         {"V1 a 0 PWL(0 0 1n 1 2n 0)", "C1 a 0 1p IC=0"}},
        // A comment on the continued line stays where it is.
        {{"R1 a b ; note", "+ 10"}, {"R1 a b ; note 10"}},
        // A line that is only a comment is no continuation.
        {{"R1 a b", "; note", "R2 c d"}, {"R1 a b", "; note", "R2 c d"}},
        {{"R1 a b", "", "R2 c d"}, {"R1 a b", "", "R2 c d"}},
        // Comment and blank lines do not end a card: a "+" line after them continues it, and they stay.
        {{".model m nmf", "+ level=2", "*+ jsdf=1e-100", "+ n=1.44", "", " * note", "+ rd=0", "R1 a b 1"},
         {".model m nmf level=2 n=1.44 rd=0", "*+ jsdf=1e-100", "", " * note", "R1 a b 1"}},
        {{"R1 a b", "; note", "+ 10"}, {"R1 a b 10", "; note"}},
        // Before any card there is only the line above to continue.
        {{"* title", "+ 10"}, {"* title 10"}},
        {{"\t+ 10"}, {"\t+ 10"}},
        {{"R1", "\t+\t2\r"}, {"R1 2"}},
        {{}, {}},
    };
    // Only numbered cases are kept; a folded line vanishes from the list.
    for (const TJoinCase& c : cases) {
        TLineList lines = c.lines;
        JoinContinuationLines(lines);
        // front() of an empty list would be undefined, so the empty case prints "".
        EXPECT_EQ(lines, c.joined) << (c.lines.empty() ? "" : c.lines.front());
    }
}

TEST(LineHelpers, JoiningInPlaceKeepsEveryLineWhereItStood) {
    const std::vector<TJoinCase> cases = {
        {{".model m nmf", "+ level=2", "*+ jsdf=1e-100", "+ n=1.44", "R1 a b", "+ 1"},
         {".model m nmf level=2 n=1.44", "", "*+ jsdf=1e-100", "", "R1 a b 1", ""}},
        {{"* title", "+ 10", "R1 a b"}, {"* title 10", "", "R1 a b"}},
        {{".model m numd", "+ x.mesh", "R1 a b", "+ 1"}, {".model m numd", "+ x.mesh", "R1 a b 1", ""}},
    };
    for (const TJoinCase& c : cases) {
        TLineList lines = c.lines;
        // In place, a folded line becomes "" instead of being removed, so every other line keeps
        // its index and the count stays the same.
        JoinContinuationLinesInPlace(lines, TSubcards::Kept);
        EXPECT_EQ(lines, c.joined) << c.lines.front();
    }
}

// Subcards stay when the model type is numerical (numd, nbjt(, numos) and TSubcards::Kept is
// passed. A model named numd of type d is still joined.
TEST(LineHelpers, NumericalModelsKeepTheirSubcardsWhenAsked) {
    const TLineList deck = {".model m_res NUMD level=1",
                            "+ x.mesh loc=0.0 num=1",
                            "* note",
                            "+ x.mesh loc=1.0",
                            "R1 a b",
                            "+ 10"};
    const std::vector<TJoinCase> cases = {
        {deck,
         {".model m_res NUMD level=1", "+ x.mesh loc=0.0 num=1", "* note", "+ x.mesh loc=1.0", "R1 a b 10"}},
        {{".MODEL q1 nbjt(level=1", "+ options"}, {".MODEL q1 nbjt(level=1", "+ options"}},
        {{" .model m numos", "+ a", "+ b"}, {" .model m numos", "+ a", "+ b"}},
        // Other models and cards are joined as ever.
        {{".model d1 d", "+ is=1e-14"}, {".model d1 d is=1e-14"}},
        {{".model numd d", "+ is=1e-14"}, {".model numd d is=1e-14"}},
        {{"* numd", "+ a"}, {"* numd a"}},
    };
    for (const TJoinCase& c : cases) {
        TLineList lines = c.lines;
        JoinContinuationLines(lines, TSubcards::Kept);
        EXPECT_EQ(lines, c.joined) << c.lines.front();
    }
    TLineList joined = deck;
    // With the default mode the same deck folds the subcards into the model line.
    JoinContinuationLines(joined);
    EXPECT_EQ(joined, (TLineList{".model m_res NUMD level=1 x.mesh loc=0.0 num=1 x.mesh loc=1.0", "* note",
                                 "R1 a b 10"}));
}

TEST(LineHelpers, OutputTextJoinsLinesWithoutTrailingBlanks) {
    TOutputText output(10);
    output.WriteLine("* title");
    TSpiceCard card;
    // Tokens are written with single spaces, whatever the spacing of the parsed line.
    card.ParseLine("R1  a b 1k");
    output.WriteTokens(card);
    output.WriteLine(" \t");
    // Lines are joined by CR LF. The blank last line leaves no trailing break or blanks.
    EXPECT_EQ(output.Finish(), "* title\r\nR1 a b 1k");
}

// Handed over in pieces, the text is the same as when kept whole, also where a piece would end in blanks
// that the end of the text drops, or a run of blank lines spans several pieces; with another line break it
// is the same text with that line break.
TEST(LineHelpers, OutputTextInPiecesIsTheWholeText) {
    // The long lines and blank runs exceed the piece size, so pieces end inside lines and inside
    // runs of blanks.
    const std::string longLine(100000, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"R1 a b 1k"},
        {longLine, "", " \t", ""},
        {longLine, std::string(200000, ' '), "R2 c d 2k", ""},
        {"* head", std::string(70000, '\t'), "", std::string(70000, ' ')},
        {std::string(150000, ' '), "", "R3 e f 3k"},
    };
    for (const auto& lines : cases) {
        for (const std::string_view lineBreak : {kCrLf, std::string_view("\n")}) {
            TOutputText whole;
            std::string joined;
            std::size_t pieces = 0;
            // The callback collects each piece; an empty piece fails the test.
            TOutputText streamed(
                [&](std::string_view piece) {
                    EXPECT_FALSE(piece.empty());
                    joined += piece;
                    ++pieces;
                },
                lineBreak);
            for (int copy = 0; copy < 3; ++copy) {
                for (const std::string& line : lines) {
                    whole.WriteLine(line);
                    streamed.WriteLine(line);
                }
            }
            // Everything has gone to the callback, so Finish hands back nothing more.
            EXPECT_EQ(streamed.Finish(), "");
            // The kept text uses CR LF, so its breaks are rewritten to the line break chosen for
            // the streamed text.
            EXPECT_EQ(joined, ReplaceAll(whole.Finish(), kCrLf, lineBreak));
            // Output over 131072 bytes must arrive in more than one piece.
            if (joined.size() > (1 << 17)) {
                EXPECT_GT(pieces, 1u);
            }
        }
    }
}

TEST(InternalNodeNames, MakeAndTakeApart) {
    const std::string prefix(kInternalNodePrefix);
    EXPECT_EQ(prefix.size(), 22u);
    // The name is the prefix, then the owner with '!' written as '$', then '$' and the net. Taking
    // it apart gives back "7" and "X1$R5".
    const std::string name = MakeInternalNodeName("X1!R5", "7");
    EXPECT_EQ(name, prefix + "X1$R5$7");
    EXPECT_EQ(GetInternalNodeNet(name), "7");
    EXPECT_EQ(GetInternalNodeOwner(name), "X1$R5");

    const std::string lowerCase = "$lumora_internal_node$X1$7";
    // A name that does not begin with the exact prefix is no internal name, and both getters
    // return it whole.
    EXPECT_EQ(GetInternalNodeNet(lowerCase), lowerCase);
    EXPECT_EQ(GetInternalNodeOwner(lowerCase), lowerCase);
    EXPECT_EQ(GetInternalNodeNet("net5"), "net5");
    EXPECT_EQ(GetInternalNodeOwner("net5"), "net5");
    // A bare prefix has neither owner nor node.
    EXPECT_EQ(GetInternalNodeNet(prefix), "");
    EXPECT_EQ(GetInternalNodeOwner(prefix), "");
}

} // namespace
} // namespace corvane
