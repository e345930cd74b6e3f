/*
 * Checks the case-insensitive text helpers: casing changes only ASCII letters and leaves other
 * bytes as they are, while equality, prefix and suffix tests ignore letter case but still need the
 * whole part, at the very start or end.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TextHelpers, CompareAsciiLettersWithoutCase) {
    EXPECT_EQ(UpperCase("r1_\xc3\xa4x"), "R1_\xc3\xa4X");
    EXPECT_EQ(LowerCase("R1_MEG"), "r1_meg");
    EXPECT_TRUE(SameText(".Model", ".MODEL"));
    EXPECT_FALSE(SameText(".MODE", ".MODEL"));
    EXPECT_TRUE(StartsWithText(".subckt amp", ".SUBCKT"));
    EXPECT_FALSE(StartsWithText(" .subckt", ".SUBCKT"));
    EXPECT_TRUE(EndsWithText("r_limit", "LIMIT"));
    EXPECT_FALSE(EndsWithText("mit", "LIMIT"));
}

TEST(TextHelpers, ContainsTextIgnoresCase) {
    struct Case {
        std::string_view Text;
        std::string_view Part;
        bool Contained;
    };
    // The empty part is found in any text, and in "..OPTION ..OPTIONS" the first near match must
    // not stop the search before the full one later on the line.
    const Case cases[] = {
        {"R1 a b 1k", "", true},
        {"", ".TRAN", false},
        {".tran 1n 1u", ".TRAN", true},
        {"* see .Options below", ".OPTIONS", true},
        {"..OPTION ..OPTIONS", ".OPTIONS", true},
        {".OPTION", ".OPTIONS", false},
        {"Vpwl 1 0 PWL(0 0 1n 1)", "pwl(", true},
        {"q2 c b e 2N3904", "2n3904", true},
        {"QUELLIN_PERIODIC_O", "quellin_periodic_op", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsText(c.Text, c.Part), c.Contained) << c.Text << " / " << c.Part;
}

} // namespace
} // namespace corvane
