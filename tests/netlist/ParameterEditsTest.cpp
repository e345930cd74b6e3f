/*
 * Checks the parameter edits on a parsed card. Each case parses a line, applies one edit and
 * compares the tokens, joined with single blanks, against the expected line. Names match without
 * regard to case, and a name that is absent leaves the card unchanged unless the edit inserts it.
 * A negative position throws EListError. The last test requires PlaceParameters to give the same
 * card as one PlaceParameter per item at consecutive positions.
 */
#include "netlist/ParameterEdits.h"
#include "netlist/SpiceCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

struct TEditCase {
    std::string card;
    // A captureless lambda converts to this plain function pointer, so each table row can carry
    // its own edit.
    void (*edit)(TSpiceCard&);
    std::string expected;
};

// A fresh card is built for each case, so no tokens carry over from one row to the next.
std::string Edited(const TEditCase& c) {
    TSpiceCard card;
    card.ParseLine(c.card);
    c.edit(card);
    return card.JoinTokens();
}

TEST(ParameterEdits, PlaceNameSwapAndRemove) {
    // In the first case L is found at index 7 and moved to index 6, keeping its value 2u and
    // ignoring both the default and the lowercase query. With W already on the card and position 9
    // past its end, nothing moves. On a three-token card the new L=1u is appended. A bare value at
    // the position gets the name (2 becomes AREA=2), while OFF there gets AREA=1 inserted before
    // it. Renaming onto a name already present drops that entry and uses the spelling given.
    const std::vector<TEditCase> cases = {
        {"M1 d g s b NMOS W=1u L=2u", [](TSpiceCard& c) { PlaceParameter(c, "l", 6, "1u"); },
         "M1 d g s b NMOS L=2u W=1u"},
        {"M1 d g s b NMOS W=1u", [](TSpiceCard& c) { PlaceParameter(c, "L", 6, "1u"); },
         "M1 d g s b NMOS L=1u W=1u"},
        {"M1 d g s b NMOS W=1u", [](TSpiceCard& c) { PlaceParameter(c, "W", 9, "1u"); },
         "M1 d g s b NMOS W=1u"},
        {"M1 d g", [](TSpiceCard& c) { PlaceParameter(c, "L", 6, "1u"); }, "M1 d g L=1u"},
        {"D1 a k DMOD 2", [](TSpiceCard& c) { NamePositionalParameter(c, "AREA", 4, "1"); },
         "D1 a k DMOD AREA=2"},
        {"D1 a k DMOD {x*2}", [](TSpiceCard& c) { NamePositionalParameter(c, "AREA", 4, "1"); },
         "D1 a k DMOD AREA={x*2}"},
        {"D1 a k DMOD OFF", [](TSpiceCard& c) { NamePositionalParameter(c, "AREA", 4, "1"); },
         "D1 a k DMOD AREA=1 OFF"},
        {"D1 a k DMOD", [](TSpiceCard& c) { NamePositionalParameter(c, "AREA", 4, "1"); },
         "D1 a k DMOD AREA=1"},
        {"D1 a", [](TSpiceCard& c) { NamePositionalParameter(c, "AREA", 4, "1"); }, "D1 a AREA=1"},
        {"X a=1 B=2", [](TSpiceCard& c) { SwapParameterValues(c, "A", "b"); }, "X a=2 B=1"},
        {"X a=1 B=2", [](TSpiceCard& c) { SwapParameterValues(c, "A", "c"); }, "X a=1 B=2"},
        {"X a=1 B=2", [](TSpiceCard& c) { RemoveParameter(c, "b"); }, "X a=1"},
        {"X a=1 B=2", [](TSpiceCard& c) { RemoveParameter(c, "c"); }, "X a=1 B=2"},
        {"X it=1m B=2", [](TSpiceCard& c) { RenameParameter(c, "IT", "VT"); }, "X VT=1m B=2"},
        {"X VT=5 IT=1m", [](TSpiceCard& c) { RenameParameter(c, "it", "vt"); }, "X vt=1m"},
        {"X VT=5 B=2", [](TSpiceCard& c) { RenameParameter(c, "IT", "VT"); }, "X VT=5 B=2"},
    };
    for (const TEditCase& c : cases) EXPECT_EQ(Edited(c), c.expected) << c.card;
}

TEST(ParameterEdits, NegativePositionsAreProgrammingErrors) {
    TSpiceCard card;
    card.ParseLine("D1 a k");
    EXPECT_THROW(PlaceParameter(card, "AREA", -1, "1"), EListError);
    EXPECT_THROW(NamePositionalParameter(card, "AREA", -1, "1"), EListError);
}

// PlaceParameters must give what one PlaceParameter per item gives, on cards where items repeat, stand
// before the first position, lie beyond the end or are missing.
TEST(ParameterEdits, PlaceParametersPlacesAsOneCallPerItem) {
    const std::vector<std::string> cards = {
        ".SUBCKT S 1 2 params: C=3 b=2 A=1 X=9",
        ".SUBCKT S A=0 2 params: B=1 junk A=5 C=2 A=6",
        ".SUBCKT",
        ".SUBCKT S 1 2 params: c=1 c=2 b=1 b=2",
        ".SUBCKT S 1 2 params: Z=1 Y=1",
    };
    const std::vector<TParameterDefault> items = {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}};
    for (const std::string& text : cards) {
        // Positions 0 to 9 put the first item before, inside and past the end of each card, so
        // inserts and moves act on one another.
        for (int first = 0; first <= 9; ++first) {
            TSpiceCard one;
            one.ParseLine(text);
            // The copy starts both cards from the same tokens.
            TSpiceCard all = one;
            for (std::size_t k = 0; k < items.size(); ++k)
                PlaceParameter(one, items[k].Name, first + static_cast<int>(k), items[k].Default);
            PlaceParameters(all, first, items);
            EXPECT_EQ(all.JoinTokens(), one.JoinTokens()) << text << " from " << first;
        }
    }
}

} // namespace
} // namespace corvane
