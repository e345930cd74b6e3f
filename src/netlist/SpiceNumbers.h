// SPICE number texts and the expression builders that fold numbers where they can.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

bool IsDigit(char c);
// True when the whole text is a SPICE number (sign, digits, optional exponent, trailing letters).
bool IsSpiceNumber(std::string_view text);
// Non-empty and a number or a brace expression.
bool IsSpiceValue(std::string_view token);
// Value with its scale letter; never fails (unreadable text gives its readable prefix, or 0).
// Locale-independent.
long double ParseSpiceNumber(std::string_view text);
// At most 15 significant digits, "." as decimal point; never depends on the process locale. Zero and
// negative zero give "0"; infinities give "INF"/"-INF" and NaN "NAN".
std::string FormatSpiceNumber(long double value);

// Expression builders: fold numbers, drop neutral operands, else build brace expressions.
// A fold that would give no finite number (1/0, SQRT(-4), overflow) keeps the brace expression instead.
std::string NegateExpr(std::string_view a);
std::string AddExpr(std::string_view a, std::string_view b);
std::string SubtractExpr(std::string_view a, std::string_view b);
std::string MultiplyExpr(std::string_view a, std::string_view b);
std::string DivideExpr(std::string_view a, std::string_view b);
std::string SqrtExpr(std::string_view a);

} // namespace corvane
