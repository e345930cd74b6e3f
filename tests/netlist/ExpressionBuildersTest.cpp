/*
 * Tables of operands and expected texts for the expression builders of SpiceNumbers.h. Each
 * builder returns a folded number when both operands read as numbers, the other operand when one
 * is neutral, or the operands in braces. Each case carries its builder's name, so a failure shows
 * which call and operands went wrong. The last test checks that a result taken out of one operand
 * leaves both inputs unchanged.
 */
#include "netlist/SpiceNumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using TBinaryBuilder = std::string (*)(std::string_view, std::string_view);

struct TBinaryCase {
    const char* builder;
    TBinaryBuilder build;
    std::string a;
    std::string b;
    std::string expected;
};

TEST(ExpressionBuilders, FoldNumbersDropNeutralOperandsElseBrace) {
    // Only the text "0" counts as a neutral zero: "0.0" is braced. A sum above double's range,
    // such as 2E308, still folds, because folding stays within the range of the extended type.
    const std::vector<TBinaryCase> cases = {
        {"Add", AddExpr, "0", "x", "x"},
        {"Add", AddExpr, "x", "0", "x"},
        {"Add", AddExpr, "0.0", "x", "{0.0+x}"},
        {"Add", AddExpr, "1k", "2", "1002"},
        {"Add", AddExpr, "a", "b", "{a+b}"},
        {"Add", AddExpr, "{a+b}", "c", "{{a+b}+c}"},
        // A sum beyond the range of a written number stays an expression.
        {"Add", AddExpr, "1e4932", "1e4932", "{1e4932+1e4932}"},
        {"Add", AddExpr, "1e308", "1e308", "2E308"},
        {"Subtract", SubtractExpr, "x", "{x-y}", "y"},
        {"Subtract", SubtractExpr, "X", "{x-y}", "y"},
        {"Subtract", SubtractExpr, "x", "{x-{y+z}}", "{y+z}"},
        {"Subtract", SubtractExpr, "x", "{x-y*z}", "y*z"},
        // x minus {x-y-z} is y+z, not y-z: several terms keep the whole expression.
        {"Subtract", SubtractExpr, "x", "{x-y-z}", "{x-{x-y-z}}"},
        {"Subtract", SubtractExpr, "x", "{x-y+z}", "{x-{x-y+z}}"},
        {"Subtract", SubtractExpr, "x", "{x-f(a+b)}", "f(a+b)"},
        {"Subtract", SubtractExpr, "x", "{xy-z}", "{x-{xy-z}}"},
        {"Subtract", SubtractExpr, "x", "{x-}", "{x-{x-}}"},
        // x minus {x-y}+{z} is y-z: the braces of b close before the end.
        {"Subtract", SubtractExpr, "x", "{x-y}+{z}", "{x-{x-y}+{z}}"},
        // A number with an exponent and a single negated term are one term; a name ending in e is not a
        // number.
        {"Subtract", SubtractExpr, "x", "{x-2e-3}", "2e-3"},
        {"Subtract", SubtractExpr, "x", "{x-1.5E+3k}", "1.5E+3k"},
        {"Subtract", SubtractExpr, "x", "{x--{k}}", "-{k}"},
        {"Subtract", SubtractExpr, "x", "{x--y*z}", "-y*z"},
        {"Subtract", SubtractExpr, "x", "{x-x1e-3}", "{x-{x-x1e-3}}"},
        {"Subtract", SubtractExpr, "x", "{x-2e-3-y}", "{x-{x-2e-3-y}}"},
        {"Subtract", SubtractExpr, "x", "{x--y+z}", "{x-{x--y+z}}"},
        {"Subtract", SubtractExpr, "x", "{x--}", "{x-{x--}}"},
        {"Subtract", SubtractExpr, "x", "{x---y}", "{x-{x---y}}"},
        {"Subtract", SubtractExpr, "0", "x", "{0-x}"},
        {"Subtract", SubtractExpr, "x", "0", "x"},
        {"Subtract", SubtractExpr, "5", "2m", "4.998"},
        {"Multiply", MultiplyExpr, "x", "0", "0"},
        {"Multiply", MultiplyExpr, "0", "x", "0"},
        {"Multiply", MultiplyExpr, "1", "x", "x"},
        {"Multiply", MultiplyExpr, "x", "1", "x"},
        {"Multiply", MultiplyExpr, "2", "3k", "6000"},
        {"Multiply", MultiplyExpr, "a", "b", "{a*b}"},
        {"Multiply", MultiplyExpr, "{a+b}", "2", "{{a+b}*2}"},
        {"Multiply", MultiplyExpr, "1e3000", "1e3000", "{1e3000*1e3000}"},
        {"Multiply", MultiplyExpr, "1e200", "1e200", "1E400"},
        {"Divide", DivideExpr, "0", "x", "0"},
        {"Divide", DivideExpr, "x", "1", "x"},
        {"Divide", DivideExpr, "x", "0", "{x/0}"},
        {"Divide", DivideExpr, "1", "4", "0.25"},
        {"Divide", DivideExpr, "1", "3", "0.333333333333333"},
        {"Divide", DivideExpr, "a", "b", "{a/b}"},
        // A zero divisor is never folded into an infinite or NaN text.
        {"Divide", DivideExpr, "1", "0", "{1/0}"},
        {"Divide", DivideExpr, "0", "0", "{0/0}"},
        {"Divide", DivideExpr, "1", "0.0m", "{1/0.0m}"},
    };
    // Each case prints the builder name and both operands on failure.
    for (const TBinaryCase& c : cases)
        EXPECT_EQ(c.build(c.a, c.b), c.expected) << c.builder << "(" << c.a << ", " << c.b << ")";
}

struct TUnaryCase {
    const char* builder;
    std::string (*build)(std::string_view);
    std::string a;
    std::string expected;
};

TEST(ExpressionBuilders, NegateAndSquareRoot) {
    // A value that overflows when read stays text: "1e99999" is negated as -{1e99999}.
    const std::vector<TUnaryCase> cases = {
        {"Negate", NegateExpr, "-5", "5"},
        {"Negate", NegateExpr, "1k", "-1000"},
        {"Negate", NegateExpr, "0", "0"},
        {"Negate", NegateExpr, "{a}", "-{a}"},
        {"Negate", NegateExpr, "a", "-{a}"},
        {"Negate", NegateExpr, "1e99999", "-{1e99999}"},
        {"Sqrt", SqrtExpr, "4", "2"},
        {"Sqrt", SqrtExpr, "2", "1.4142135623731"},
        {"Sqrt", SqrtExpr, "1u", "0.001"},
        {"Sqrt", SqrtExpr, "a", "{SQRT(a)}"},
        {"Sqrt", SqrtExpr, "{a+b}", "{SQRT({a+b})}"},
        // A negative root is never folded into a NaN text.
        {"Sqrt", SqrtExpr, "-4", "{SQRT(-4)}"},
    };
    for (const TUnaryCase& c : cases) EXPECT_EQ(c.build(c.a), c.expected) << c.builder << "(" << c.a << ")";
}

// The result "b" is cut from the second operand, and both named operands still hold their texts
// afterwards.
TEST(ExpressionBuilders, LeaveTheirOperandsAlone) {
    const std::string a = "a";
    const std::string b = "{a-b}";
    EXPECT_EQ(SubtractExpr(a, b), "b");
    EXPECT_EQ(a, "a");
    EXPECT_EQ(b, "{a-b}");
}

} // namespace
} // namespace corvane
