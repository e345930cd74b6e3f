// Source handlers: defaults taken from the back end's times, malformed cards and pathological expressions.
#include "quellin/QuellinBackEnd.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Builds a new back end on each call, so no times carry over from one case to the next. TimeStep
// and StopTime are set before Convert because the source defaults in the first test are derived
// from them. The zero defaults leave both times at zero for the other tests.
std::string ConvertWith(const std::string& deck, long double timeStep = 0, long double stopTime = 0) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    backEnd->TimeStep = timeStep;
    backEnd->StopTime = stopTime;
    return backEnd->Convert(deck, nullptr);
}

// An input card, paired with the exact text Convert must return for it.
struct SourceCase {
    std::string deck;
    std::string expected;
};

// With a step of 1e-3 and a stop time of 2e-3, FREQ=500 is 1/2e-3, and PWIDTH=0.002 equals the
// stop time. T_RISE, T_FALL and both TAU values equal the 1e-3 step. The EXP fall delay keeps the
// braced {td} and adds the step to it.
TEST(QuellinSources, DefaultsComeFromTheTransientTimes) {
    const SourceCase cases[] = {
        {"V1 a 0 SIN(0 1)",
         "V1 1 0 SIN VOFFSET=0 APEAK=1 FREQ=500 TDELAY=0.0 OFF_UNTIL_DELAY=YES DAMP_COEF=0.0"},
        {"V1 a 0 PULSE(0 1)", "V1 1 0 PUL V1=0 V2=1 FREQ=500 T_RISE=0.001 T_FALL=0.001 PWIDTH=0.002 "
                              "DELAY=0.0 OFF_UNTIL_DELAY=YES"},
        {"V1 a 0 EXP(0 1 {td})",
         "V1 1 0 EXP V1=0 V2=1 DELAY_R={td} TAU_R=0.001 DELAY_F={0.001+{td}} TAU_F=0.001"},
    };
    // The deck is streamed after a failure, so the message names the case that failed.
    for (const SourceCase& c : cases) EXPECT_EQ(ConvertWith(c.deck, 1e-3L, 2e-3L), c.expected) << c.deck;
}

// Cards short of their tokens are converted as far as they go and never extended with empty tokens.
TEST(QuellinSources, MalformedCardsAreConvertedAsFarAsTheyGo) {
    const SourceCase cases[] = {
        {"V1 a 0 AC", "V1 1 0 AC"},
        {"V1 a 0 PWL 1", "V1 1 0 PWL NSEG=0 X0=1 Y0=0"},
        {"V1 a 0 PULSE 1", "V1 1 0 PUL V1=1 V2=0.0 FREQ={1.0/0} T_RISE=0 T_FALL=0 PWIDTH=0 DELAY=0.0 "
                           "OFF_UNTIL_DELAY=YES"},
        {"F1 a b", "F1 1 2"},
        {"B1 a 0", "B1 1 0"},
        {"B1 a 0 V=", "B1 1 0 V="},
        {"G1 a b TABLE", "G1 1 2 TABLE"},
        {"E1 a b POLY(1)", "E1 1 2 POLY(1)"},
        {"B1 a 0 V=V(x", "V$B1 1 2 0\r\nE$B1$1 2 0 3 0 1"},
    };
    // Runs with both times at zero, which is why the PULSE case shows the braced 1.0/0 frequency
    // and zero edges and width.
    for (const SourceCase& c : cases) EXPECT_EQ(ConvertWith(c.deck), c.expected) << c.deck;
}

TEST(QuellinSources, PathologicalExpressionsAreConvertedOrRefused) {
    // Nesting 100000 parentheses deep must still come back unchanged.
    const std::string deep = "B1 a 0 V=" + std::string(100000, '(') + "V(x)" + std::string(100000, ')');
    EXPECT_EQ(ConvertWith(deep), "B1 1 0 V=" + std::string(100000, '(') + "V(x)" + std::string(100000, ')'));
    // 100000 is even, so the unary minuses cancel and the controlled source keeps a gain of 3.
    EXPECT_EQ(ConvertWith("B1 a 0 V=" + std::string(100000, '-') + "V(x)*3"),
              "V$B1 1 2 0\r\nE$B1$1 2 0 3 0 3");

    // Builds 5000 added terms, V(n0) through V(n4999).
    std::string sum = "B2 a 0 I=0";
    for (int i = 0; i < 5000; ++i) sum += "+V(n" + std::to_string(i) + ")";
    const std::string converted = ConvertWith(sum);
    // The first 23 characters cover the V$B2 line, its CRLF and the head of the first controlled
    // source.
    EXPECT_EQ(converted.substr(0, 23), "V$B2 1 2 0\r\nG$B2$1 2 0 ");
    // Nodes are numbered a=1, then the new node 2, then n0=3, so n4999 becomes node 5002 and the
    // last source is G$B2$5000.
    EXPECT_NE(converted.find("G$B2$5000 2 0 5002 0 1"), std::string::npos);
}

// Only the DC value nearest the transient function goes; the other values stay as they were.
TEST(QuellinSources, LongSourceLinesConvert) {
    std::string card = "V1 a 0";
    std::string expected = "V1 1 0";
    // The card holds 50000 DC values, but the expected text starts its loop at 1 and so holds only
    // 49999 of them.
    for (int i = 0; i < 50000; ++i) card += " DC 1";
    for (int i = 1; i < 50000; ++i) expected += " 1";
    EXPECT_EQ(ConvertWith(card + " PULSE 0 1"),
              expected +
                  " PUL V1=0 V2=1 FREQ={1.0/0} T_RISE=0 T_FALL=0 PWIDTH=0 DELAY=0.0 OFF_UNTIL_DELAY=YES");
}

} // namespace
} // namespace corvane
