// Numbers are read by hand and written with std::to_chars, so neither the process locale nor the C library's
// decimal point can change a deck.
#include "netlist/SpiceNumbers.h"

#include "support/Text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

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

// value = d1.d2d3... times ten to the power exponent.
struct TDecimalDigits {
    std::string digits; // no leading zero, no trailing zero
    long long exponent = 0;
};

// A finite positive value rounded once, from itself, to 15 significant digits, half to even: std::to_chars
// does so exactly and in no locale.
TDecimalDigits SignificantDigits(long double magnitude) {
    char text[64];
    const std::to_chars_result written =
        std::to_chars(std::begin(text), std::end(text), magnitude, std::chars_format::scientific, 14);
    const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text)); // d.ddde+x
    const std::size_t e = scientific.find('e');
    TDecimalDigits decimal;
    decimal.digits = scientific.substr(0, 1);
    decimal.digits += scientific.substr(2, e - 2);
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
    decimal.exponent = std::stoll(std::string(scientific.substr(e + 1)));
    return decimal;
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

    const TDecimalDigits decimal = SignificantDigits(std::fabs(value));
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
