// Numbers are read and written by hand, so neither the process locale nor the C library's decimal point can
// change a deck.
#include "netlist/SpiceNumbers.h"

#include "support/Text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane {

namespace {

constexpr std::size_t kMaxNumberText = 255;

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct TDecimalRead {
    long double value = 0;
    std::size_t stop = 0; // index of the first character not consumed
};

long double PowerOfTen(long long exponent) {
    long double result = 1;
    long double base = 10;
    for (unsigned long long n = static_cast<unsigned long long>(exponent); n != 0; n >>= 1) {
        if (n & 1) result *= base;
        base *= base;
    }
    return result;
}

// The longest leading decimal number: blanks, sign, digits, ".", digits, exponent with at least one digit.
// commaAt lets the caller accept a comma as the decimal point at that one index.
TDecimalRead ReadDecimal(std::string_view text, std::size_t commaAt = std::string_view::npos) {
    TDecimalRead read;
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';

    // Up to 19 significant digits are kept exactly; further digits only move the decimal exponent.
    std::uint64_t mantissa = 0;
    int keptDigits = 0;
    long long exponent = 0;
    bool anyDigit = false;
    auto takeDigit = [&](char c, bool fraction) {
        anyDigit = true;
        if (mantissa == 0 && c == '0') {
            if (fraction) --exponent;
        } else if (keptDigits < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++keptDigits;
            if (fraction) --exponent;
        } else if (!fraction) {
            ++exponent;
        }
    };
    while (pos < text.size() && IsDigit(text[pos])) takeDigit(text[pos++], false);
    if (pos < text.size() && (text[pos] == '.' || pos == commaAt)) {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos])) takeDigit(text[pos++], true);
    }
    if (!anyDigit) {
        read.stop = pos; // where the reader gave up, so a decimal comma there is still seen
        return read;
    }

    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        std::size_t exponentPos = pos + 1;
        bool exponentNegative = false;
        if (exponentPos < text.size() && (text[exponentPos] == '+' || text[exponentPos] == '-'))
            exponentNegative = text[exponentPos++] == '-';
        if (exponentPos < text.size() && IsDigit(text[exponentPos])) {
            long long written = 0;
            // Beyond 100000 every value is already zero or infinite; the cap keeps the counter in range.
            while (exponentPos < text.size() && IsDigit(text[exponentPos])) {
                if (written < 100000) written = written * 10 + (text[exponentPos] - '0');
                ++exponentPos;
            }
            exponent += exponentNegative ? -written : written;
            pos = exponentPos;
        }
    }

    long double value = static_cast<long double>(mantissa);
    // Below 1e-4900 the division goes in two steps: ten to the power of the whole exponent can exceed the
    // range while the quotient (1e-4935) is still a number.
    constexpr long long kSafePower = 4900;
    if (mantissa != 0) {
        if (exponent >= 0)
            value *= PowerOfTen(exponent);
        else if (-exponent <= kSafePower)
            value /= PowerOfTen(-exponent);
        else
            value = value / PowerOfTen(kSafePower) / PowerOfTen(-exponent - kSafePower);
    }
    read.value = negative ? -value : value;
    read.stop = pos;
    return read;
}

long double ScaleOf(std::string_view rest) {
    if (rest.empty()) return 1;
    switch (UpperCase(rest.substr(0, 1)).front()) {
    case 'F':
        return 1e-15L;
    case 'P':
        return 1e-12L;
    case 'N':
        return 1e-9L;
    case 'U':
        return 1e-6L;
    case 'M':
        return StartsWithText(rest, "MEG") ? 1e6L : 1e-3L;
    case 'K':
        return 1e3L;
    case 'G':
        return 1e9L;
    case 'T':
        return 1e12L;
    default:
        return 1; // units such as V or Hz
    }
}

bool IsNeutral(std::string_view operand, char digit) {
    return operand.size() == 1 && operand[0] == digit;
}

bool IsFoldable(long double value) {
    return std::isfinite(value);
}

std::string Braced(std::string_view a, char op, std::string_view b) {
    std::string result;
    result.reserve(a.size() + b.size() + 3);
    result += '{';
    result += a;
    result += op;
    result += b;
    result += '}';
    return result;
}

// Folds two numbers unless the result could not be written as a number (overflow, 1/0): then the
// brace expression is kept, so no infinite or NaN text reaches a deck.
template <typename TOperation>
std::string FoldOrBrace(std::string_view a, char op, std::string_view b, TOperation operation) {
    const long double value = operation(ParseSpiceNumber(a), ParseSpiceNumber(b));
    return IsFoldable(value) ? FormatSpiceNumber(value) : Braced(a, op, b);
}

// True when text holds no operator that binds looser than "-" outside brackets, so that "a-text" may
// stand for "a-(text)". A leading "-" negates the one term, and the sign of a number's exponent (2e-3)
// belongs to the number. A bracket closed before it opens ("c}+{d" from {a-c}+{d}) means text is not one
// term.
bool BindsAsOneTerm(std::string_view text) {
    int depth = 0;
    std::size_t pos = text.size() > 1 && text.front() == '-' ? 1 : 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsLetter(c) || c == '_' || c == '$') {
            // A name such as x1e, so x1e-3 is a difference.
            while (pos < text.size() &&
                   (IsLetter(text[pos]) || IsDigit(text[pos]) || text[pos] == '_' || text[pos] == '$'))
                ++pos;
            continue;
        }
        if (IsDigit(c) || c == '.') {
            pos += ReadDecimal(text.substr(pos)).stop;
            while (pos < text.size() && IsLetter(text[pos])) ++pos;
            continue;
        }
        if (c == '(' || c == '{')
            ++depth;
        else if (c == ')' || c == '}') {
            if (--depth < 0) return false;
        } else if (depth == 0 && std::string_view("+-<>=!&|?:").find(c) != std::string_view::npos)
            return false;
        ++pos;
    }
    return true;
}

// ---- exact decimal digits of a long double, so that a value is rounded to 15 digits once, from itself

// A natural number in base 10^9, least significant limb first.
using TLimbs = std::vector<std::uint32_t>;
constexpr std::uint32_t kLimbBase = 1000000000;

void MultiplyAdd(TLimbs& number, std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : number) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product % kLimbBase);
        carry = product / kLimbBase;
    }
    for (; carry != 0; carry /= kLimbBase) number.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
}

// number times base^count, in steps of the largest power of base that keeps a limb product in 64 bits.
void MultiplyByPower(TLimbs& number, std::uint32_t base, long long count) {
    std::uint32_t step = 1;
    int perStep = 0;
    while (step <= 0xFFFFFFFFu / base) step *= base, ++perStep;
    for (; count >= perStep; count -= perStep) MultiplyAdd(number, step, 0);
    for (; count > 0; --count) MultiplyAdd(number, base, 0);
}

// value = 0.d1d2d3... times ten to the power exponent + 1, so exponent is that of the first digit.
struct TDecimalDigits {
    std::string digits; // no leading zero
    long long exponent = 0;
};

// Every digit of a finite positive value. Its binary mantissa is taken 16 bits at a time (exact in any
// binary format); mantissa * 2^-k is written as mantissa * 5^k / 10^k.
TDecimalDigits ExactDigits(long double magnitude) {
    int binaryExponent = 0;
    long double fraction = std::frexp(magnitude, &binaryExponent);
    TLimbs mantissa;
    long long shift = binaryExponent;
    while (fraction != 0) {
        fraction = std::ldexp(fraction, 16);
        const long double chunk = std::floor(fraction);
        fraction -= chunk;
        MultiplyAdd(mantissa, 1u << 16, static_cast<std::uint32_t>(chunk));
        shift -= 16;
    }
    long long pointShift = 0; // decimal places of the integer below
    if (shift >= 0) {
        MultiplyByPower(mantissa, 2, shift);
    } else {
        MultiplyByPower(mantissa, 5, -shift);
        pointShift = -shift;
    }
    TDecimalDigits decimal;
    decimal.digits = std::to_string(mantissa.back());
    for (auto limb = mantissa.rbegin() + 1; limb != mantissa.rend(); ++limb) {
        const std::string text = std::to_string(*limb);
        decimal.digits.append(9 - text.size(), '0');
        decimal.digits += text;
    }
    decimal.exponent = static_cast<long long>(decimal.digits.size()) - 1 - pointShift;
    return decimal;
}

// Rounds half to even (a tie needs every dropped digit) and drops trailing zeros.
void RoundToSignificantDigits(TDecimalDigits& decimal, std::size_t count) {
    std::string& digits = decimal.digits;
    if (digits.size() > count) {
        const char first = digits[count];
        const bool beyondHalf = digits.find_first_not_of('0', count + 1) != std::string::npos;
        const bool up = first > '5' || (first == '5' && (beyondHalf || (digits[count - 1] - '0') % 2 != 0));
        digits.resize(count);
        if (up) {
            std::size_t i = count;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++decimal.exponent;
            } else {
                ++digits[i - 1];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

} // namespace

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpiceNumber(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    bool anyDigit = false;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, anyDigit = true;
    if (pos < text.size() && text[pos] == '.') ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, anyDigit = true;
    if (!anyDigit) return false;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
    }
    while (pos < text.size() && IsLetter(text[pos])) ++pos;
    return pos == text.size();
}

bool IsSpiceValue(std::string_view token) {
    return !token.empty() && (IsSpiceNumber(token) || token.front() == '{');
}

long double ParseSpiceNumber(std::string_view text) {
    text = text.substr(0, kMaxNumberText);
    TDecimalRead read = ReadDecimal(text);
    // A decimal comma is accepted once, where reading first stopped.
    if (read.stop < text.size() && text[read.stop] == ',') read = ReadDecimal(text, read.stop);
    return read.value * ScaleOf(text.substr(read.stop));
}

std::string FormatSpiceNumber(long double value) {
    // Not numbers in any deck; the builders never fold into them, so these texts only show a caller's
    // fault, and they are the same in every locale.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0"; // negative zero too

    TDecimalDigits decimal = ExactDigits(std::fabs(value));
    RoundToSignificantDigits(decimal, 15);
    const std::string& digits = decimal.digits;
    const long long exponent = decimal.exponent;

    std::string result = value < 0 ? "-" : "";
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            result += "0.";
            result.append(static_cast<std::size_t>(-exponent - 1), '0');
            result += digits;
        } else {
            const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integerDigits) {
                result += digits;
                result.append(integerDigits - digits.size(), '0');
            } else {
                result.append(digits, 0, integerDigits);
                result += '.';
                result.append(digits, integerDigits);
            }
        }
    } else {
        result += digits.front();
        if (digits.size() > 1) {
            result += '.';
            result.append(digits, 1);
        }
        result += 'E';
        result += std::to_string(exponent);
    }
    return result;
}

std::string NegateExpr(std::string_view a) {
    if (IsSpiceNumber(a) && IsFoldable(ParseSpiceNumber(a))) return FormatSpiceNumber(-ParseSpiceNumber(a));
    if (!a.empty() && a.front() == '{') return "-" + std::string(a);
    return "-{" + std::string(a) + "}";
}

std::string AddExpr(std::string_view a, std::string_view b) {
    if (IsSpiceNumber(a) && IsSpiceNumber(b))
        return FoldOrBrace(a, '+', b, [](long double x, long double y) { return x + y; });
    if (IsNeutral(a, '0')) return std::string(b);
    if (!IsNeutral(b, '0')) return Braced(a, '+', b);
    return std::string(a);
}

std::string SubtractExpr(std::string_view a, std::string_view b) {
    if (IsSpiceNumber(a) && IsSpiceNumber(b))
        return FoldOrBrace(a, '-', b, [](long double x, long double y) { return x - y; });
    if (IsNeutral(b, '0')) return std::string(a);
    // a minus {a-c} gives c, when c is one term (a minus {a-c+d} is not c+d).
    const std::string prefix = "{" + std::string(a) + "-";
    if (b.size() > prefix.size() + 1 && StartsWithText(b, prefix) && b.back() == '}') {
        const std::string_view rest = b.substr(prefix.size(), b.size() - prefix.size() - 1);
        if (BindsAsOneTerm(rest)) return std::string(rest);
    }
    return Braced(a, '-', b);
}

std::string MultiplyExpr(std::string_view a, std::string_view b) {
    if (IsSpiceNumber(a) && IsSpiceNumber(b))
        return FoldOrBrace(a, '*', b, [](long double x, long double y) { return x * y; });
    if (IsNeutral(a, '1')) return std::string(b);
    if (IsNeutral(b, '1')) return std::string(a);
    if (!IsNeutral(a, '0') && !IsNeutral(b, '0')) return Braced(a, '*', b);
    return "0";
}

std::string DivideExpr(std::string_view a, std::string_view b) {
    if (IsSpiceNumber(a) && IsSpiceNumber(b))
        return FoldOrBrace(a, '/', b, [](long double x, long double y) {
            return y == 0 ? std::numeric_limits<long double>::quiet_NaN() : x / y;
        });
    if (IsNeutral(b, '1')) return std::string(a);
    if (!IsNeutral(a, '0')) return Braced(a, '/', b);
    return "0";
}

std::string SqrtExpr(std::string_view a) {
    if (IsSpiceNumber(a)) {
        const long double value = ParseSpiceNumber(a);
        if (value >= 0 && IsFoldable(value)) return FormatSpiceNumber(std::sqrt(value));
    }
    return "{SQRT(" + std::string(a) + ")}";
}

} // namespace corvane
