// The model index answers exactly like FindModelInScope, which scans the deck for every question.
#include "corvane/ModelScopeIndex.h"
#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace corvane {
namespace {

// None of the lines below continues another, so the deck has the same lines as the list.
TDeckLines DeckOf(const TLineList& lines) {
    // Each line gets its own LF, so line i of the list is line i of the deck.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return TDeckLines(text);
}

// Headers, ends with and without names, and model cards in both cases, with prefixed names. The
// near misses are ".MODELm1" with no separator, a bare ".MODEL", a leading space and a commented
// card.
const std::vector<std::string> kLineKinds = {
    ".SUBCKT S1 a b",
    ".subckt s2",
    ".ENDS",
    ".ends S1",
    ".MODEL m1 adc_bridge",
    ".model M2 d",
    ".MODEL CORVANE_m1 d",
    ".model quellin_M2 sw",
    ".MODELm1 d",
    ".MODEL",
    " .MODEL m1 d",
    "A1 [a] [b] m1",
    "R1 a b 1k",
    "",
    "* .MODEL m2 d",
};
// Names to look up mix letter case, the prefixes on their own, an unused name and the empty name.
const std::vector<std::string> kNames = {"m1",         "M2",       "CORVANE_M1", "QUELLIN_m2",
                                         "corvane_m2", "CORVANE_", "x",          ""};

// The fixed seed makes failures reproducible. Decks of 0 to 24 lines ask every name at every line
// of both the index and the scan.
TEST(ModelScopeIndex, AnswersLikeFindModelInScope) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<std::size_t> pickKind(0, kLineKinds.size() - 1);
    std::uniform_int_distribution<int> pickLength(0, 24);
    for (int round = 0; round < 3000; ++round) {
        TLineList deck(static_cast<std::size_t>(pickLength(random)));
        for (std::string& line : deck) line = kLineKinds[pickKind(random)];
        const TDeckLines deckLines = DeckOf(deck);
        // Guards the line numbering that both lookups share.
        ASSERT_EQ(deckLines.Count(), static_cast<int>(deck.size()));
        const TModelScopeIndex index(deckLines);
        for (int line = 0; line < static_cast<int>(deck.size()); ++line) {
            for (const std::string& name : kNames) {
                ASSERT_EQ(index.FindInScope(name, line), FindModelInScope(deck, name, line))
                    << "name " << name << " at line " << line << " of round " << round;
            }
        }
    }
}

TEST(ModelScopeIndex, FindsModelsOfTheEnclosingSubcircuitOnly) {
    const TLineList deck = {
        ".MODEL top d",            // 0
        ".SUBCKT outer a",         // 1
        "A1 [a] [b] inner",        // 2
        ".SUBCKT nested b",        // 3
        ".MODEL nestedonly d",     // 4
        ".ENDS nested",            // 5
        ".MODEL inner adc_bridge", // 6
        "A2 [a] [b] top",          // 7
        ".ENDS outer",             // 8
        "A3 [a] [b] inner",        // 9
    };
    const TDeckLines deckLines = DeckOf(deck);
    const TModelScopeIndex index(deckLines);
    EXPECT_EQ(index.FindInScope("INNER", 2), 6);
    // A top-level model is not seen from inside the subcircuit outer.
    EXPECT_EQ(index.FindInScope("top", 7), -1);
    EXPECT_EQ(index.FindInScope("top", 9), 0);
    // The top-level scan of the deck lookups is back at top level after the first .ENDS it meets.
    EXPECT_EQ(index.FindInScope("inner", 9), 6);
    EXPECT_EQ(index.FindInScope("nestedonly", 2), -1);
    EXPECT_EQ(index.FindInScope("nestedonly", 4), 4);
}

} // namespace
} // namespace corvane
