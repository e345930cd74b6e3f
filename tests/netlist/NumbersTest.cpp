#include "netlist/SpiceNumbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <random>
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

#if LDBL_MANT_DIG == 64
// Values on and beside the halfway points of the 15th digit, as exact literals of the 64-bit mantissa. The
// texts were derived from these exact binary values with rational arithmetic, never by the formatter; the
// first four are the values an audit found one unit low after a rounding through double.
TEST(SpiceNumbers, RoundsTheExtendedValueOnce) {
    const std::vector<TFormatCase> cases = {
        {0xCA1552C793964D0Ep-61L, "6.31510294894969"},          // 6.3151029489496949337
        {0x9E06521462CF9B22p-63L, "1.23456789012346"},          // 1.234567890123455001
        {0x99D89D89D89D89D9p-60L, "9.61538461538462"},          // 1/0.104
        {0x964FDA6C0964FDA7p-70L, "0.0091743119266055"},        // 1/109
        {0x800000000000B424p-63L, "1"},                         // next below 1.000000000000005
        {0x800000000000B425p-63L, "1.00000000000001"},          // next above 1.000000000000005
        {0xADF85458A2BB465Dp-62L, "2.71828182845904"},          // next below 2.718281828459045
        {0xADF85458A2BB465Ep-62L, "2.71828182845905"},          // next above 2.718281828459045
        {0x9FFFFFFFFFFFE97Bp-60L, "9.99999999999999"},          // next below 9.999999999999995
        {0x9FFFFFFFFFFFE97Cp-60L, "10"},                        // next above 9.999999999999995
        {0xD3A7F0E0F447EB3Ap-1060L, "1.23456789012345E-300"},   // next below 1.234567890123455e-300
        {0xD3A7F0E0F447EB3Bp-1060L, "1.23456789012346E-300"},   // next above 1.234567890123455e-300
        {0xB9D2BA5AAE3D5292p+936L, "7.77777777777777E300"},     // next below 7.777777777777775e300
        {0xB9D2BA5AAE3D5293p+936L, "7.77777777777778E300"},     // next above 7.777777777777775e300
        {0xA4B86E0298DFAD5Ep+13226L, "3.14159265358979E4000"},  // next below 3.141592653589795e4000
        {0xA4B86E0298DFAD5Fp+13226L, "3.1415926535898E4000"},   // next above 3.141592653589795e4000
        {0xC34CD067E3063E29p-13349L, "5E-4000"},                // next below 5.000000000000005e-4000
        {0xC34CD067E3063E2Ap-13349L, "5.00000000000001E-4000"}, // next above 5.000000000000005e-4000
        {0xBA69DBDD3AC1440Bp-78L, "4.44444444444444E-5"},       // next below 4.444444444444445e-5
        {0xBA69DBDD3AC1440Cp-78L, "4.44444444444445E-5"},       // next above 4.444444444444445e-5
        {0xE35FA931A0013FFFp-14L, "1E15"},                      // next below 1.000000000000005e15
        {0xE35FA931A0014001p-14L, "1.00000000000001E15"},       // next above 1.000000000000005e15
        {0xB5E620F480010000p-17L, "100000000000000"},           // exactly 100000000000000.5
        {0xB5E620F480030000p-17L, "100000000000002"},           // exactly 100000000000001.5
        {0xE35FA931A0014000p-14L, "1E15"},                      // exactly 1000000000000005
        {0xE35FA931A003C000p-14L, "1.00000000000002E15"},       // exactly 1000000000000015
        {0x8000000000000000p-78L, "3.0517578125E-5"},           // exactly 0.000030517578125
    };
    for (const TFormatCase& c : cases) EXPECT_EQ(FormatSpiceNumber(c.value), c.text) << c.text;
}

// Random values M * 2^(j-63) in [1, 1024): the text must be the 15-digit number nearest to the value, a tie
// going to the even one. Checked exactly in 128-bit integers after scaling both by 2^(63-j) * 10^(14-E).
TEST(SpiceNumbers, FifteenDigitsAreTheNearestNumber) {
    __extension__ typedef unsigned __int128 TWide;
    std::mt19937_64 random(16);
    for (int trial = 0; trial < 20000; ++trial) {
        const std::uint64_t mantissa = random() | (std::uint64_t{1} << 63);
        const int j = static_cast<int>(random() % 10);
        const long double value = std::ldexp(static_cast<long double>(mantissa), j - 63);
        const std::string text = FormatSpiceNumber(value);

        const int integerDigits = static_cast<int>(std::to_string(mantissa >> (63 - j)).size());
        const std::size_t point = text.find('.');
        const int fractionDigits = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        ASSERT_LE(integerDigits + fractionDigits, 15) << text;
        std::string digits = text;
        if (point != std::string::npos) digits.erase(point, 1);
        TWide fifteen = std::stoull(digits); // the text as an integer of 15 digits
        for (int k = integerDigits + fractionDigits; k < 15; ++k) fifteen *= 10;
        TWide valueScaled = mantissa;
        for (int k = integerDigits; k < 15; ++k) valueScaled *= 10;
        const TWide textScaled = fifteen << (63 - j);
        const TWide difference =
            valueScaled > textScaled ? valueScaled - textScaled : textScaled - valueScaled;
        const TWide half = TWide{1} << (62 - j);
        ASSERT_TRUE(difference < half || (difference == half && fifteen % 2 == 0))
            << text << " for " << mantissa << " * 2^" << j - 63;
    }
}
#endif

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
