#include "netlist/SpiceCard.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using Tokens = std::vector<std::string>;

Tokens Parse(std::string_view line) {
    TSpiceCard card;
    card.ParseLine(line);
    return card.TokenStrings();
}

struct TTokenizeCase {
    std::string line;
    Tokens tokens;
};

TEST(SpiceCardParseLine, TokenizesAsTheConvertersExpect) {
    const std::vector<TTokenizeCase> cases = {
        {"", {}},
        {"     ", {}},
        {"; only a comment", {}},
        {"R1 N1 N2 1k ; load resistor", {"R1", "N1", "N2", "1k"}},
        {"R1 a b R = 5", {"R1", "a", "b", "R=5"}},
        {"R1 a b R= 5", {"R1", "a", "b", "R=5"}},
        {"X = [ 1 2 ]", {"X=[1", "2]"}},
        // A tab is no blank for the "=" rule, only a separator afterwards.
        {"R=\t5", {"R=", "5"}},
        // "=", "[" and "]" that touch no blank on the trimmed side leave the line as it stands.
        {"A0 [in] [dig] ADC0", {"A0", "[in]", "[dig]", "ADC0"}},
        {"*PLOT TRAN 0 0 A=b0 A=R0[i]", {"*PLOT", "TRAN", "0", "0", "A=b0", "A=R0[i]"}},
        {"=a b= c==d", {"=a", "b=c==d"}},
        {"A1 [ in] [dig\t] x", {"A1", "[in]", "[dig]", "x"}},
        {"A1 [a\tb] L=1u\tW =2u", {"A1", "[a", "b]", "L=1u", "W=2u"}},
        {"B1 out 0 V=a + b", {"B1", "out", "0", "V=a+b"}},
        {"R1 a\tb\t\t1k", {"R1", "a", "b", "1k"}},
        {"R1 a b {R1 * 2}", {"R1", "a", "b", "{R1*2}"}},
        {"R1 a b {f(x, y)}", {"R1", "a", "b", "{f(x,y)}"}},
        {"B1 out 0 V = V(in) * 2", {"B1", "out", "0", "V=V(in)*2"}},
        {"B1 out 0 I = LIMIT(V(a), 0, 1)", {"B1", "out", "0", "I=LIMIT(V(a),0,1)"}},
        // MIN= and MAX= do not open the behavioural expression; the first other "=" does.
        {"B1 out 0 MIN= 1 MAX= 2 V = a + b", {"B1", "out", "0", "MIN=1", "MAX=2", "V=a+b"}},
        // Device letters carry no case.
        {"b1 out 0 v = 1 + 2", {"b1", "out", "0", "v=1+2"}},
        {"bl1 10 40 i=0.0005*tanh(v(10,40)/0.0005/1120)*(1+v(10,40)*0.027)",
         {"bl1", "10", "40", "i=0.0005*tanh(v(10,40)/0.0005/1120)*(1+v(10,40)*0.027)"}},
        // A quoted expression starts a token or follows "=" and is kept together as inside braces.
        {".param cap_val = 'max(icap_calc(1,2,3,4))'", {".param", "cap_val='max(icap_calc(1,2,3,4))'"}},
        {".func icap_calc(A,B,C,D) '2*A*sqrt(B*C*D)'",
         {".func", "icap_calc", "A", "B", "C", "D", "'2*A*sqrt(B*C*D)'"}},
        {".param a='1' b = ' 2, 3 ' c=f(4)", {".param", "a='1'", "b='2,3'", "c=f", "4"}},
        {"R1 a b 'r0 * (1 + k)'", {"R1", "a", "b", "'r0*(1+k)'"}},
        // An apostrophe inside a word, one without a closing quote and those of a comment card stay ordinary.
        {"R1 it's (a, b) 'x y'", {"R1", "it's", "a", "b", "'xy'"}},
        {"R1 'a (b, c)", {"R1", "'a", "b", "c"}},
        {"  * it is 'a (b, c)' here", {"*", "it", "is", "'a", "b", "c", "'", "here"}},
        {".MODEL D1 D(IS=1e-14, N=1.5)", {".MODEL", "D1", "D", "IS=1e-14", "N=1.5"}},
        {".IC V(n1) = 5", {".IC", "V", "n1=5"}},
        {"V1 a 0 PULSE(0 5 1n)", {"V1", "a", "0", "PULSE", "0", "5", "1n"}},
        {"E1 out 0 POLY(2) (a,0) (b,0) 1 2 3",
         {"E1", "out", "0", "POLY(2)", "(a,0)", "(b,0)", "1", "2", "3"}},
        {"E1 out 0 poly (1) a 0 1 2", {"E1", "out", "0", "poly", "(1)", "a", "0", "1", "2"}},
        // Names that merely contain the letters POLY keep their parameter-list handling.
        {".MODEL RPOLY R(RSH=100)", {".MODEL", "RPOLY", "R", "RSH=100"}},
        {".MODEL POLYRES R(RSH=100)", {".MODEL", "POLYRES", "R", "RSH=100"}},
        {"R1 POLY1 b R(1k)", {"R1", "POLY1", "b", "R", "1k"}},
        {"R1 a b TC=(1, 2) ; POLY", {"R1", "a", "b", "TC=", "1", "2"}},
        // A .MODEL group after LIMIT or ")=" keeps its brackets and commas until its ")".
        {".MODEL S1 SW LIMIT(1, 2) RON=1", {".MODEL", "S1", "SW", "LIMIT(1,2)", "RON=1"}},
        {".model s1 sw LIMIT(1, 2)=(3, 4) RON=1", {".model", "s1", "sw", "LIMIT(1,2)=(3,4)", "RON=1"}},
        {"R1 a b LIMIT(1, 2)", {"R1", "a", "b", "LIMIT", "1", "2"}},
        // A list character is a blank to the "=" and "]" beside it; lists before a POLY word are blanks.
        {"R1 a b x)=2", {"R1", "a", "b", "x=2"}},
        {"V(=3)", {"V=3"}},
        {"R1 a b [(x)]", {"R1", "a", "b", "[", "x]"}},
        {"(R1 a b)", {"R1", "a", "b"}},
        {"E1 a (b) POLY(1) c 0 1", {"E1", "a", "b", "POLY(1)", "c", "0", "1"}},
        {".MODEL S1 SW LIMIT,(1) RON=1", {".MODEL", "S1", "SW", "LIMIT,(1)", "RON=1"}},
        // Bytes above 127 (UTF-8 text) belong to tokens.
        {"R\xc3\xa4"
         "1 a b 1k",
         {"R\xc3\xa4"
          "1",
          "a", "b", "1k"}},
        {"R1\r", {"R1"}},
    };
    for (const TTokenizeCase& c : cases) EXPECT_EQ(Parse(c.line), c.tokens) << "line: " << c.line;
}

// The first token starts where FromFirstToken says, so a scan for a keyword may test the line there.
TEST(SpiceCardParseLine, FirstTokenBeginsWhereFromFirstTokenSays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".OPTIONS GMIN=1n", ".OPTIONS GMIN=1n"},
        {" \t(.OPTIONS GMIN=1n)", ".OPTIONS GMIN=1n)"},
        {",) ( R1 a b", "R1 a b"},
        {"  = a", "= a"},
        {" ] a", "] a"},
        {" {x} a", "{x} a"},
        {"; comment", "; comment"},
        {"\r\v", ""},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) {
        const std::string_view from = FromFirstToken(line);
        EXPECT_EQ(from, expected) << line;
        const Tokens tokens = Parse(line);
        if (!tokens.empty()) {
            EXPECT_EQ(tokens[0].front(), from.front()) << line;
        }
    }
}

TEST(SpiceCardParseLine, ReplacesPreviousTokens) {
    TSpiceCard card;
    card.ParseLine("R1 a b 1k");
    card.ParseLine("C1 x y");
    EXPECT_EQ(card.TokenStrings(), (Tokens{"C1", "x", "y"}));
}

TEST(SpiceCardParseLine, KeepsLongPwlLinesInOnePass) {
    std::string line = "V1 in 0 PWL(";
    for (int i = 0; i < 50000; ++i) line += std::to_string(i) + "n, " + std::to_string(i % 7) + " ";
    line += ")";
    TSpiceCard card;
    card.ParseLine(line);
    ASSERT_EQ(card.Count(), 4 + 2 * 50000);
    EXPECT_EQ(card.GetToken(3), "PWL");
    EXPECT_EQ(card.GetToken(4), "0n");
    EXPECT_EQ(card.GetToken(card.Count() - 1), "5");
}

// A card gives its parsed line back as its joined tokens only while that is exactly what joining would give.
TEST(SpiceCardParseLine, GivesTheLineAsParsedOnlyWhileItIsTheJoinedTokens) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"R1 a b 1k", "R1 a b 1k"},
        {"R1 a b 1k ; load", "R1 a b 1k"},
        {"R1 a b 1k;load", "R1 a b 1k"},
        {" R1 a b", "R1 a b"},
        {"\tR1 a b \t", "R1 a b"},
        {"R1  a b", std::nullopt},
        {"R1\ta b", std::nullopt},
        {"R1 a b ", "R1 a b"},
        {".MODEL D1 D IS=1e-14", ".MODEL D1 D IS=1e-14"},
        // A normalised line is its tokens joined; a list character read as a blank leaves the line apart.
        {"R1 a b R = 5", "R1 a b R=5"},
        {".MODEL D1 D(IS=1e-14)", std::nullopt},
        {"V1 a 0 PULSE (0 5)", std::nullopt},
        {"E1 a 0 POLY(1) b 0 1", "E1 a 0 POLY(1) b 0 1"},
        {"", std::nullopt},
        {" ; comment", std::nullopt},
    };
    TSpiceCard card;
    for (const auto& [line, asParsed] : cases) {
        card.ParseLine(line);
        EXPECT_EQ(card.LineAsParsed(), asParsed) << line;
        if (asParsed) {
            EXPECT_EQ(*asParsed, card.JoinTokens()) << line;
        }
    }
    const std::vector<std::pair<std::string, void (*)(TSpiceCard&)>> changes = {
        {"SetToken", [](TSpiceCard& c) { c.SetToken(1, "n1"); }},
        {"Delete", [](TSpiceCard& c) { c.Delete(3); }},
        {"DeleteEach",
         [](TSpiceCard& c) {
             c.DeleteEach({0, 2});
         }},
        {"Insert", [](TSpiceCard& c) { c.Insert(1, "x"); }},
        {"Exchange", [](TSpiceCard& c) { c.Exchange(1, 2); }},
        {"Add", [](TSpiceCard& c) { c.Add("x"); }},
        {"Clear", [](TSpiceCard& c) { c.Clear(); }},
    };
    for (const auto& [name, change] : changes) {
        card.ParseLine("R1 a b 1k");
        change(card);
        EXPECT_EQ(card.LineAsParsed(), std::nullopt) << name;
    }
    card.ParseLine("R1 a b 1k");
    card.Delete(7);
    card.DeleteEach({4, 9});
    EXPECT_EQ(card.LineAsParsed(), "R1 a b 1k");
}

// The card keeps its own text: its tokens and parsed line stay whole when the line it was parsed from
// changes or goes, and in copies and moved cards after the original has parsed another line.
TEST(SpiceCardTokens, OwnTheirTextThroughChangesCopiesAndMoves) {
    TSpiceCard card;
    {
        std::string line = "R1 a b 1k";
        card.ParseLine(line);
        line.assign(100, 'x'); // another size, so the old storage is freed
    }
    EXPECT_EQ(card.LineAsParsed(), "R1 a b 1k");
    EXPECT_EQ(card.TokenView(3), "1k");

    for (const std::string line : {"R1 a b 1k", "V1 a 0 PULSE(0 1)"}) {
        card.ParseLine(line);
        const std::optional<std::string> asParsed(card.LineAsParsed());
        const TSpiceCard copy = card;
        TSpiceCard assigned;
        assigned.ParseLine("C9 long_node_name_beyond_small_strings 0 1p");
        assigned = card;
        TSpiceCard source = card;
        const TSpiceCard moved = std::move(source);
        card.ParseLine("Q1 c b e model_name_longer_than_a_small_string");
        card.SetToken(0, "Q2");
        for (const TSpiceCard* kept : std::array<const TSpiceCard*, 3>{&copy, &assigned, &moved}) {
            EXPECT_EQ(kept->JoinTokens(), line == std::string("R1 a b 1k") ? line : "V1 a 0 PULSE 0 1")
                << line;
            EXPECT_EQ(kept->LineAsParsed(), asParsed) << line;
        }
    }
}

// A token set from a part of the card's own tokens, or a line parsed from the card's own text, reads the
// text before it changes.
TEST(SpiceCardTokens, TakeTheirOwnTextBack) {
    TSpiceCard card;
    card.ParseLine("A1 [in] [out] ADC1");
    for (const int index : {1, 2}) {
        const std::string_view token = card.TokenView(index);
        card.SetToken(index, token.substr(1, token.size() - 2));
    }
    card.Add(card.TokenView(3));
    card.Insert(0, card.TokenView(0));
    EXPECT_EQ(card.JoinTokens(), "A1 A1 in out ADC1 ADC1");
    card.ParseLine(card.TokenView(0));
    EXPECT_EQ(card.TokenStrings(), (Tokens{"A1"}));
    card.SetToken(0, "V(out)");
    card.ParseLine(card.TokenView(0)); // normalised
    EXPECT_EQ(card.TokenStrings(), (Tokens{"V", "out"}));
    card.ParseLine("B1 out 0 V = a + b");
    card.ParseLine(*card.LineAsParsed());
    EXPECT_EQ(card.JoinTokens(), "B1 out 0 V=a+b");
}

TEST(SpiceCardTokens, PrefixTokenPutsTextInFront) {
    TSpiceCard card;
    card.ParseLine("X1 a b 74HC00");
    card.PrefixToken(3, "_");
    card.PrefixToken(0, "long_prefix_beyond_the_room_of_the_text_");
    EXPECT_EQ(card.JoinTokens(), "long_prefix_beyond_the_room_of_the_text_X1 a b _74HC00");
    EXPECT_EQ(card.LineAsParsed(), std::nullopt);
    EXPECT_THROW(card.PrefixToken(4, "_"), EListError);
    EXPECT_THROW(card.PrefixToken(-1, "_"), EListError);
}

TEST(SpiceCardTokens, DeleteEachRemovesTheTokensAtTheIndices) {
    const std::vector<std::tuple<std::string, std::vector<int>, Tokens>> cases = {
        {"V1 a 0 1 2 3", {}, {"V1", "a", "0", "1", "2", "3"}},
        {"V1 a 0 1 2 3", {5}, {"V1", "a", "0", "1", "2"}},
        {"V1 a 0 1 2 3", {0, 3, 4}, {"a", "0", "3"}},
        {"V1 a 0 1 2 3", {-1, 2, 2, 8}, {"V1", "a", "1", "2", "3"}},
    };
    TSpiceCard card;
    for (const auto& [line, indices, expected] : cases) {
        card.ParseLine(line);
        card.DeleteEach(indices);
        EXPECT_EQ(card.TokenStrings(), expected) << line << " without " << indices.size() << " indices";
    }
}

TEST(SpiceCardJoinTokens, JoinsWithSingleBlanks) {
    TSpiceCard card;
    EXPECT_EQ(card.JoinTokens(), "");
    card.ParseLine("  R1   a  b   R = 5  ; note");
    EXPECT_EQ(card.JoinTokens(), "R1 a b R=5");
}

TEST(SpiceCardTokens, ReadingPastTheEndIsEmptyAndWritingExtends) {
    TSpiceCard card;
    card.ParseLine("R1 a b");
    EXPECT_EQ(card.GetToken(5), "");
    card.SetToken(5, "x");
    EXPECT_EQ(card.TokenStrings(), (Tokens{"R1", "a", "b", "", "", "x"}));
    EXPECT_EQ(card.JoinTokens(), "R1 a b   x");
}

TEST(SpiceCardTokens, DeleteOutsideTheListIsIgnored) {
    TSpiceCard card;
    card.ParseLine("R1 a b");
    card.Delete(7);
    card.Delete(-1);
    EXPECT_EQ(card.Count(), 3);
    card.Delete(1);
    EXPECT_EQ(card.TokenStrings(), (Tokens{"R1", "b"}));
}

TEST(SpiceCardTokens, InsertAndExchange) {
    TSpiceCard card;
    card.ParseLine("a c");
    card.Insert(1, "b");
    card.Insert(3, "d");
    card.Exchange(0, 3);
    EXPECT_EQ(card.TokenStrings(), (Tokens{"d", "b", "c", "a"}));
}

TEST(SpiceCardTokens, BadIndicesRaiseTheListError) {
    TSpiceCard card;
    card.ParseLine("R1 a b");
    auto message = [](auto action) {
        try {
            action();
        } catch (const EListError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { card.GetToken(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(message([&] { card.SetToken(-2, "x"); }), "List index out of bounds (-2)");
    EXPECT_EQ(message([&] { card.Insert(4, "x"); }), "List index out of bounds (4)");
    EXPECT_EQ(message([&] { card.Insert(-1, "x"); }), "List index out of bounds (-1)");
    EXPECT_EQ(message([&] { card.Exchange(0, 3); }), "List index out of bounds (3)");
    EXPECT_EQ(message([&] { card.Exchange(-1, 0); }), "List index out of bounds (-1)");
    EXPECT_EQ(card.TokenStrings(), (Tokens{"R1", "a", "b"}));
}

TEST(SpiceCardNames, FindsAndReadsNamedParametersIgnoringCase) {
    TSpiceCard card;
    card.ParseLine("D1 a k DMOD OFF IC=1.5 area=2=3");
    EXPECT_EQ(card.IndexOfName("ic"), 5);
    EXPECT_EQ(card.Value("IC"), "1.5");
    EXPECT_EQ(card.Value("AREA"), "2=3");
    EXPECT_EQ(card.Value("missing"), "");
    EXPECT_EQ(card.IndexOfName("missing"), -1);
    EXPECT_EQ(card.IndexOf("off"), 4);
    EXPECT_EQ(card.IndexOf("ic"), -1);
    EXPECT_EQ(card.ValueFromIndex(4), "FF");
    EXPECT_EQ(card.ValueFromIndex(5), "1.5");
    EXPECT_EQ(card.ValueFromIndex(9), "");
    EXPECT_EQ(card.NameFromIndex(5), "IC");
    EXPECT_EQ(card.NameFromIndex(4), "");
}

} // namespace
} // namespace corvane
