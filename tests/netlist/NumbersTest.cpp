#include "netlist/NetlistUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr long double kInfinity = std::numeric_limits<long double>::infinity();

struct TParseCase {
    std::string text;
    long double value;
};

const std::vector<TParseCase>& ParseCases() {
    static const std::vector<TParseCase> cases = {
        {"10MEG", 1e7L},
        {"10Meg", 1e7L},
        {"10m", 0.01L},
        {"10mil", 0.01L},
        {"2.2uF", 2.2e-6L},
        {"1,5k", 1500},
        {"1,5", 1.5L},
        {",5", 0.5L},
        {"1.5,3", 1.5L},
        {"1e3", 1000},
        {"1E-3k", 1},
        {"3.3V", 3.3L},
        {"47", 47},
        {"4.7G", 4.7e9L},
        {"1T", 1e12L},
        {"5f", 5e-15L},
        {"1p", 1e-12L},
        {"3n", 3e-9L},
        {"-.5", -0.5L},
        {"+2.", 2},
        {"  2k", 2000},
        {"1e", 1},
        {"1e+", 1},
        {"1.2.3", 1.2L},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"123456789012345678901234567890", 1.23456789012345678901234567890e29L},
        {"0.000000000000000000000000123456789", 1.23456789e-25L},
        {"1e999999999999", kInfinity},
        {"-1e99999", -kInfinity},
        {"1e-99999", 0},
        {"2.5e-4935", 2.5e-4935L},
        // Only the first 255 characters count: the "k" lies beyond them.
        {"1" + std::string(254, '0') + "k", 1e254L},
    };
    return cases;
}

struct TFormatCase {
    long double value;
    std::string text;
};

const std::vector<TFormatCase>& FormatCases() {
    static const std::vector<TFormatCase> cases = {
        {1500, "1500"},
        {0.0001L, "0.0001"},
        {0.00001L, "1E-5"},
        {2.5e-6L, "2.5E-6"},
        {1e15L, "1E15"},
        {1e14L, "100000000000000"},
        {-0.5L, "-0.5"},
        {1.0L / 3, "0.333333333333333"},
        {12.5L, "12.5"},
        {0.00125L, "0.00125"},
        {1.5e20L, "1.5E20"},
        {-1.5e20L, "-1.5E20"},
        {1e-300L, "1E-300"},
        {123456789012345678.0L, "1.23456789012346E17"},
        // The form is chosen after rounding to 15 digits.
        {999999999999999.9L, "1E15"},
        {0.0000999999999999999999L, "0.0001"},
        {0, "0"},
        {-0.0L, "0"},
        {kInfinity, "INF"},
        {-kInfinity, "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
        // The whole range of the extended type, beyond that of double.
        {1e400L, "1E400"},
        {-2.5e-400L, "-2.5E-400"},
        {1.18e4932L, "1.18E4932"},
        {2.5e-4930L, "2.5E-4930"},
    };
    return cases;
}

bool Close(long double actual, long double expected) {
    if (std::isinf(expected)) return actual == expected;
    return std::fabs(actual - expected) <= 1e-15L * std::fabs(expected);
}

void ExpectAllNumberCases() {
    for (const TParseCase& c : ParseCases())
        EXPECT_TRUE(Close(ParseSpiceNumber(c.text), c.value))
            << "text: " << c.text << " read " << static_cast<double>(ParseSpiceNumber(c.text));
    for (const TFormatCase& c : FormatCases())
        EXPECT_EQ(FormatSpiceNumber(c.value), c.text) << "value: " << static_cast<double>(c.value);
}

TEST(SpiceNumbers, ParseAndFormat) {
    ExpectAllNumberCases();
}

TEST(SpiceNumbers, RoundTripKeepsFifteenDigits) {
    for (const char* text : {"1.23456789012345", "-9.87654321098765E-12", "0.1", "4.7E99", "299792458"})
        EXPECT_EQ(FormatSpiceNumber(ParseSpiceNumber(text)), text);
}

struct TDecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// A decimal-comma locale set for the C library and for C++ streams must change nothing.
TEST(SpiceNumbers, IgnoreTheProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"})
        if (std::setlocale(LC_ALL, name)) {
            found = true;
            break;
        }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (!found || std::string(probe) != "1,5") {
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    const std::locale savedGlobal =
        std::locale::global(std::locale(std::locale::classic(), new TDecimalComma));

    ExpectAllNumberCases();

    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(SpiceNumbers, RecognisesNumberTexts) {
    for (const char* text : {"1.5k", "10MEG", "-.5", "+1", "1.", "1e3", "2.2uF", "3V", "1e", "1e+", "0"})
        EXPECT_TRUE(IsSpiceNumber(text)) << text;
    for (const char* text : {"", "-", "+", ".", "e5", "1k5", "1.2.3", "1 ", " 1", "1e3.5", "{1}", "1,5"})
        EXPECT_FALSE(IsSpiceNumber(text)) << text;
}

TEST(SpiceNumbers, RecognisesValueTokens) {
    for (const char* text : {"1k", "{a+b}", "{"}) EXPECT_TRUE(IsSpiceValue(text)) << text;
    for (const char* text : {"", "OFF", "a{b}", "IC=1"}) EXPECT_FALSE(IsSpiceValue(text)) << text;
}

TEST(SpiceNumbers, DigitsAreAsciiDigitsOnly) {
    EXPECT_TRUE(IsDigit('0'));
    EXPECT_TRUE(IsDigit('9'));
    EXPECT_FALSE(IsDigit('a'));
    EXPECT_FALSE(IsDigit('\xb2'));
}

} // namespace
} // namespace corvane
