/*
 * Checks the linear scans of DeckLookups.h against one fixed deck. That deck holds a top-level
 * model and devices, a subcircuit AMP with INNER nested in it, and cards after both. Each test
 * passes line indices into the shared deck and compares them with the numbers commented beside its
 * lines. A few checks use small inline decks instead, for an unterminated subcircuit and a stray
 * .ENDS.
 */
#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

class DeckLookups : public ::testing::Test {
protected:
    const TLineList deck = {
        "* title",               // 0
        ".MODEL D1 D",           // 1
        "R1 a b 1k",             // 2
        ".SUBCKT AMP in out",    // 3
        ".model dx d",           // 4
        "R1 in x 2k",            // 5
        ".subckt INNER p q",     // 6
        ".MODEL DIN D",          // 7
        ".ENDS INNER",           // 8
        ".MODEL DAFTER D",       // 9
        "XU1 in out INNER",      // 10
        ".ends AMP",             // 11
        ".model q2 npn(bf=100)", // 12
        "Q1 c b e q2",           // 13
        " .MODEL D9 D",          // 14
        ".end",                  // 15
    };
};

TEST_F(DeckLookups, FindSubcktEnd) {
    EXPECT_EQ(FindSubcktEnd(deck, 3), 11);
    EXPECT_EQ(FindSubcktEnd(deck, 6), 8);
    // A subcircuit with no .ENDS has no end.
    EXPECT_EQ(FindSubcktEnd({".SUBCKT A", "R1 a b 1"}, 0), -1);
    EXPECT_THROW(FindSubcktEnd(deck, -1), EListError);
}

TEST_F(DeckLookups, EnclosingSubcktBody) {
    struct TCase {
        int index;
        int bodyStart; // -1: top level
        int bodySize;
    };
    const TCase cases[] = {
        {5, 4, 7},
        {9, 4, 7},
        {10, 4, 7},
        {3, 4, 7},
        {7, 7, 1},
        {6, 7, 1},
        // A .ENDS line belongs to the level outside its subcircuit.
        {11, -1, 0},
        {2, -1, 0},
        {13, -1, 0},
        {0, -1, 0},
        {-1, -1, 0},
    };
    for (const TCase& c : cases) {
        int index = c.index;
        // index is read and written: on success it becomes the first body line, and at top level
        // it keeps its value.
        const std::unique_ptr<TLineList> body = GetEnclosingSubcktBody(deck, index);
        if (c.bodyStart < 0) {
            EXPECT_EQ(body, nullptr) << c.index;
            EXPECT_EQ(index, c.index);
            continue;
        }
        ASSERT_NE(body, nullptr) << c.index;
        EXPECT_EQ(index, c.bodyStart) << c.index;
        EXPECT_EQ(*body, TLineList(deck.begin() + c.bodyStart, deck.begin() + c.bodyStart + c.bodySize));
    }
    int unterminated = 1;
    const std::unique_ptr<TLineList> body = GetEnclosingSubcktBody({".SUBCKT A", "R1 a b 1"}, unterminated);
    ASSERT_NE(body, nullptr);
    // The body is empty but present; index 1 is already the line after the header.
    EXPECT_TRUE(body->empty());
    EXPECT_EQ(unterminated, 1);

    int beyond = 16;
    // Sixteen is one past the deck's last line.
    EXPECT_THROW(GetEnclosingSubcktBody(deck, beyond), EListError);
}

TEST_F(DeckLookups, FindModelLineAtTopLevel) {
    const std::pair<const char*, int> cases[] = {
        {"d1", 1},
        {"QUELLIN_D1", 1},
        {"corvane_d1", 1},
        {"Q2", 12},
        {"dx", -1},
        {"DIN", -1},
        // The first .ENDS after a top-level .SUBCKT ends the scan's subcircuit, nested or not.
        {"DAFTER", 9},
        {"D9", -1},
        {"", -1},
        {"AMP", -1},
    };
    for (const auto& [name, index] : cases) EXPECT_EQ(FindModelLine(deck, name), index) << name;
    EXPECT_EQ(FindModelLine({".model d1 d"}, "QUELLIN_D1"), 0);
}

TEST_F(DeckLookups, FindModelInScope) {
    EXPECT_EQ(FindModelInScope(deck, "dx", 5), 4);
    EXPECT_EQ(FindModelInScope(deck, "DAFTER", 10), 9);
    // Inside INNER's body, INNER's own model is found.
    EXPECT_EQ(FindModelInScope(deck, "DIN", 7), 7);
    // A model defined only at top level is not seen from inside a subcircuit.
    EXPECT_EQ(FindModelInScope(deck, "D1", 5), -1);
    EXPECT_EQ(FindModelInScope(deck, "q2", 13), 12);
    EXPECT_EQ(FindModelInScope(deck, "dx", 13), -1);
}

TEST_F(DeckLookups, FindDeviceLineAndInScope) {
    EXPECT_EQ(FindDeviceLine(deck, "r1"), 2);
    EXPECT_EQ(FindDeviceLine(deck, "Q1"), 13);
    EXPECT_EQ(FindDeviceLine(deck, "XU1"), -1);
    EXPECT_EQ(FindDeviceInScope(deck, "R1", 5), 5);
    EXPECT_EQ(FindDeviceInScope(deck, "xu1", 5), 10);
    // Q1 is at top level, so it is not seen from inside AMP.
    EXPECT_EQ(FindDeviceInScope(deck, "Q1", 5), -1);
    EXPECT_EQ(FindDeviceInScope(deck, "Q1", 14), 13);
    // A stray .ENDS at top level does not hide the devices after it.
    EXPECT_EQ(FindDeviceLine({".ENDS", "R7 a b 1"}, "R7"), 1);
    EXPECT_EQ(FindDeviceLine({"", "R7 a b 1"}, ""), -1);
}

} // namespace
} // namespace corvane
