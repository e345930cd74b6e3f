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

} // namespace
} // namespace corvane
