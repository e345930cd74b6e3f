/*
 * Tests the decomposition of a SPICE expression into a linear function. The result list receives
 * the constant term first, then one "probe=coefficient" entry per V(...) or I(...) in first-seen
 * order, with parameters kept as text in braces. Text that is not linear or not finite returns
 * false and leaves the caller's list untouched. TryParseLinearFunction reports nesting and
 * text-growth limits separately from non-linear input. The later tests call the TLinearFunction
 * operations and its stack directly and check which operands each one refuses.
 */
#include "netlist/SpiceExpression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Items = std::vector<std::string>;

struct LinearCase {
    std::string text;
    Items expected;
};

TEST(ParseLinearFunction, DecomposesLinearExpressions) {
    // For "(V(a)-V(b))/2" each coefficient is halved to 0.5 and -0.5, with constant 0. "2^3^2"
    // gives 64, so powers group from the left as (2^3)^2. "-2^2" gives 4, so the sign binds before
    // the power. Text after a complete expression, an unclosed "(" or a stray ")" is not an error:
    // "V(a) V(b)" keeps only V(a).
    const LinearCase cases[] = {
        {"V(out)*2+1", {"1", "V(out)=2"}},
        {"(V(a)-V(b))/2", {"0", "V(a)=0.5", "V(b)=-0.5"}},
        {"V(a)+V(a)", {"0", "V(a)=2"}},
        {"(2*0+V(a)*2)+(V(b)*3+V(a))", {"0", "V(a)=3", "V(b)=3"}},
        {"V(A)+v(a)", {"0", "V(A)=2"}},
        {"V(a)-V(b)", {"0", "V(a)=1", "V(b)=-1"}},
        {"V(a)*gain", {"0", "V(a)={gain}"}},
        {"-V(a)", {"0", "V(a)=-1"}},
        {"-(V(a)*k)", {"0", "V(a)=-{k}"}},
        {"-k", {"-{k}"}},
        {"I(V1)*1k", {"0", "I(V1)=1000"}},
        {"v( a , b )\t+ i(Vs)", {"0", "v(a,b)=1", "i(Vs)=1"}},
        {"V(a)*2 + 3*4 - -1", {"13", "V(a)=2"}},
        {"10k", {"10k"}},
        {"2^3^2", {"64"}},
        {"-2^2", {"4"}},
        {"(-2)^3", {"-8"}},
        {"pwr(2,10)", {"1024"}},
        {"pwr 2, 3", {"8"}},
        {"2^0.5", {"1.4142135623731"}},
        {"sqrt(R1)", {"{SQRT({R1})}"}},
        {"sqrt(16)", {"4"}},
        {"log(100)", {"2"}},
        {"log10(1k)", {"3"}},
        {"ln(1)", {"0"}},
        {"exp(0)", {"1"}},
        {"abs(-3)", {"3"}},
        {"sqr(3)", {"9"}},
        {"u(0)", {"1"}},
        {"u(-1)", {"0"}},
        {"uramp(-2)", {"0"}},
        {"uramp(3)", {"3"}},
        {"tanh(0)", {"0"}},
        {"dtor(180)", {"3.14159265358979"}},
        {"rtod(0)", {"0"}},
        {"sin 0 + 1", {"0.841470984807897"}},
        {"V(a) V(b)", {"0", "V(a)=1"}},
        {"(V(a)+1", {"1", "V(a)=1"}},
        {"V(a)*2) + 5", {"0", "V(a)=2"}},
        {"{V(a)}*3", {"0", "V(a)=3"}},
        {"-----1", {"-1"}},
        // numbers with a leading point, a signed exponent and a scale suffix; identifiers with "$" and "_"
        {"V(a)*.5 + 1e-3", {"0.001", "V(a)=0.5"}},
        {"V(a)*2.5E+2 - 1MEG", {"-1000000", "V(a)=250"}},
        {"V(a)*$p_1", {"0", "V(a)={$p_1}"}},
        {"V(a)\n*\r\n2", {"0", "V(a)=2"}},
    };
    for (const LinearCase& c : cases) {
        Items result;
        EXPECT_TRUE(ParseLinearFunction(c.text, result)) << c.text;
        EXPECT_EQ(result, c.expected) << c.text;
    }
}

TEST(ParseLinearFunction, RejectsWhatIsNotLinearOrNotFinite) {
    // A probe times a number is accepted, but a number or parameter times a probe is refused
    // ("3*V(a)", "gain*V(a)"). Division by zero, domain errors such as ln(0) and overflow such as
    // exp(100000) are refused too.
    const std::string rejected[] = {
        "",
        "   ",
        "sin(V(a))",
        "V(a)*V(b)",
        "1/V(a)",
        "gain*V(a)",
        "3*V(a)",
        "V(a)^2",
        "2^V(a)",
        "*3",
        "sin()",
        "pwr(2)",
        "V()",
        "I",
        "V(a)/0",
        "1/0",
        "k/0",
        "ln(0)",
        "log(-1)",
        "asin(2)",
        "acosh(0.5)",
        "sqrt(-4)",
        "exp(100000)",
        "2^1e6",
        "0^-1",
        "(-8)^0.5",
        // A product or sum of two numbers that overflows, as exp(100000) does.
        "1e4000*1e4000",
        "1e4932+1e4932",
        "-1e4932-1e4932",
        "V(a)*1e4000*1e4000",
        "V(a)*1e4932+V(a)*1e4932",
        // A function or power of a parameter has no number to work on.
        "sin(k)",
        "2^k",
        "u(k)",
    };
    for (const std::string& text : rejected) {
        // Seeding the list with "kept" shows that a refused expression appends nothing.
        Items result{"kept"};
        EXPECT_FALSE(ParseLinearFunction(text, result)) << text;
        EXPECT_EQ(result, Items{"kept"}) << text;
    }
}

// Results are appended after the list's existing entries rather than replacing them.
TEST(ParseLinearFunction, AppendsToTheCallersList) {
    Items result{"first"};
    ASSERT_TRUE(ParseLinearFunction("V(x)*2", result));
    EXPECT_EQ(result, (Items{"first", "0", "V(x)=2"}));
}

// Builds count copies of text, for deep nesting and long chains.
std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// Exactly kMaxExprNesting brackets parse and one more fails. A chain of 100000 "sin " calls fails
// as well, so function calls are bounded like brackets.
TEST(ParseLinearFunction, LimitsBracketNesting) {
    Items result;
    EXPECT_TRUE(
        ParseLinearFunction(Repeat("(", kMaxExprNesting) + "V(a)" + Repeat(")", kMaxExprNesting), result));
    EXPECT_EQ(result, (Items{"0", "V(a)=1"}));
    result.clear();
    EXPECT_FALSE(ParseLinearFunction(
        Repeat("(", kMaxExprNesting + 1) + "1" + Repeat(")", kMaxExprNesting + 1), result));
    EXPECT_FALSE(ParseLinearFunction(Repeat("(", 100000) + "1" + Repeat(")", 100000), result));
    EXPECT_FALSE(ParseLinearFunction(Repeat("sin ", 100000) + "0", result));
    EXPECT_TRUE(result.empty());
}

// 100000 minus signs cancel in pairs and leave V(a) with coefficient 1. 100001 "-+" pairs hold an
// odd count of minus signs, which gives -2.
TEST(ParseLinearFunction, ReadsLongRunsOfUnarySignsWithoutRecursion) {
    Items result;
    ASSERT_TRUE(ParseLinearFunction(Repeat("-", 100000) + "V(a)", result));
    EXPECT_EQ(result, (Items{"0", "V(a)=1"}));
    result.clear();
    ASSERT_TRUE(ParseLinearFunction(Repeat("-+", 100001) + "2", result));
    EXPECT_EQ(result, Items{"-2"});
}

// 10000 probe terms plus the trailing 1 make 10001 entries: the constant "1" first, then each
// probe in the order it appears.
TEST(ParseLinearFunction, HandlesLongLinearSums) {
    std::string text = "0";
    for (int i = 0; i < 10000; ++i) text += "+V(n" + std::to_string(i) + ")*2";
    Items result;
    ASSERT_TRUE(ParseLinearFunction(text + "+1", result));
    ASSERT_EQ(result.size(), 10001u);
    EXPECT_EQ(result[0], "1");
    EXPECT_EQ(result[1], "V(n0)=2");
    EXPECT_EQ(result[10000], "V(n9999)=2");
}

// Symbolic texts that would grow with every operation make the expression fail instead of taking quadratic
// time.
TEST(ParseLinearFunction, RefusesExpressionsWhoseTextsGrowWithoutBound) {
    Items result;
    EXPECT_FALSE(ParseLinearFunction(Repeat("-", 100000) + "k", result));
    EXPECT_FALSE(ParseLinearFunction("V(a)" + Repeat("*k", 20000), result));
    EXPECT_FALSE(ParseLinearFunction("a" + Repeat("+a", 20000), result));
    EXPECT_TRUE(result.empty());
    // Each symbolic sum wraps both operands in braces, so a long chain nests one level deeper with
    // every operator.
    ASSERT_TRUE(ParseLinearFunction("a+b+c", result));
    EXPECT_EQ(result, Items{"{{{a}+{b}}+{c}}"});
}

// The limits protect the stack and the running time; what they refuse is told apart from what is not linear.
TEST(TryParseLinearFunction, TellsLimitsApartFromNonLinearExpressions) {
    // A probe times 140 different parameters builds an ever longer symbolic coefficient and is
    // refused as BeyondLimits. Numeric overflow, as in "2^99999", counts as NotLinear instead.
    std::string product = "V(x)";
    for (int i = 1; i <= 140; ++i) product += "*p" + std::to_string(i);
    const struct {
        std::string text;
        TLinearParse outcome;
    } cases[] = {
        {"V(x)*2", TLinearParse::Linear},
        {Repeat("(", kMaxExprNesting) + "V(x)" + Repeat(")", kMaxExprNesting), TLinearParse::Linear},
        {Repeat("(", kMaxExprNesting + 1) + "V(x)" + Repeat(")", kMaxExprNesting + 1),
         TLinearParse::BeyondLimits},
        {Repeat("sin ", 100000) + "0", TLinearParse::BeyondLimits},
        {product, TLinearParse::BeyondLimits},
        {"V(a)" + Repeat("*k", 20000), TLinearParse::BeyondLimits},
        {"V(a)*V(b)", TLinearParse::NotLinear},
        {"1e4000*1e4000", TLinearParse::NotLinear},
        {"2^99999", TLinearParse::NotLinear},
        {"", TLinearParse::NotLinear},
    };
    for (const auto& c : cases) {
        Items result{"kept"};
        const TLinearParse outcome = TryParseLinearFunction(c.text, result);
        EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 60);
        // Only a linear outcome may change the list; both kinds of refusal leave it as it was.
        if (outcome != TLinearParse::Linear) {
            EXPECT_EQ(result, Items{"kept"}) << c.text.substr(0, 60);
        }
    }
}

// g becomes I(V1)+v(a). Adding g to V(A) merges v(a) into the existing term, so the sum keeps the
// spelling V(A) with coefficient 2 and lists I(V1) after it. A constant given as the text "{k}"
// still counts as constant.
TEST(LinearFunction, AddKeepsFirstSpellingAndOrder) {
    TLinearFunction f = TLinearFunction::CreateVariable("V(A)");
    TLinearFunction g = TLinearFunction::CreateVariable("I(V1)");
    AddFunctions(g, TLinearFunction::CreateVariable("v(a)"));
    AddFunctions(f, g);
    EXPECT_EQ(f.Items(), (Items{"0", "V(A)=2", "I(V1)=1"}));
    SubtractFunctions(f, TLinearFunction::CreateVariable("V(b)"));
    EXPECT_EQ(f.Items(), (Items{"0", "V(A)=2", "I(V1)=1", "V(b)=-1"}));
    EXPECT_FALSE(IsConstant(f));
    EXPECT_TRUE(IsConstant(TLinearFunction::CreateConstant("{k}")));
}

// Functions and powers need a constant operand, and multiplying or dividing needs a constant
// factor. Dividing by the constant 0 throws std::domain_error rather than std::invalid_argument.
TEST(LinearFunction, OperationsCheckTheirRequirements) {
    TLinearFunction variable = TLinearFunction::CreateVariable("V(a)");
    const TLinearFunction two = TLinearFunction::CreateConstant("2");
    EXPECT_THROW(ApplyFunction(variable, TExprKind::Sin), std::invalid_argument);
    EXPECT_THROW(PowerOf(variable, two), std::invalid_argument);
    TLinearFunction constant = two;
    EXPECT_THROW(MultiplyByConstant(constant, variable), std::invalid_argument);
    EXPECT_THROW(DivideByConstant(constant, variable), std::invalid_argument);
    EXPECT_THROW(DivideByConstant(constant, TLinearFunction::CreateConstant("0")), std::domain_error);
    MultiplyByConstant(variable, TLinearFunction::CreateConstant("0"));
    EXPECT_EQ(variable.Items(), (Items{"0", "V(a)=0"})); // a term whose coefficient becomes 0 stays
}

// Pop and Peek throw std::out_of_range on an empty stack; otherwise the stack returns functions
// last in, first out.
TEST(LinearFunctionStack, PopAndPeekOnEmptyStackRaise) {
    TLinearFunctionStack stack;
    EXPECT_THROW(stack.Pop(), std::out_of_range);
    EXPECT_THROW(stack.Peek(), std::out_of_range);
    stack.Push(TLinearFunction::CreateConstant("1"));
    stack.Push(TLinearFunction::CreateConstant("2"));
    EXPECT_EQ(stack.Peek().Constant(), "2");
    EXPECT_EQ(stack.Pop().Constant(), "2");
    EXPECT_EQ(stack.Pop().Constant(), "1");
    EXPECT_TRUE(stack.Empty());
}

} // namespace
} // namespace corvane
