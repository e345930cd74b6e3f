// The expressions of the stand-in simulator's script language: numbers, texts and arrays, read by a lexer
// and evaluated by a recursive-descent parser.
#pragma once

#include "standins/simulator/ScriptInterpreter.h"

#include <complex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// A script value: a number (complex for AC results), a text, or an array of values. An array read from a
// result vector keeps that vector's scale (its x values) through item-by-item arithmetic, for ref, integ and
// XFromY.
struct LanguageValue {
    enum class Kind { Number, Text, Array };
    Kind kind = Kind::Text;
    double number = 0;    // the real part
    double imaginary = 0; // of a complex number
    std::string text;
    std::vector<LanguageValue> items;
    std::shared_ptr<const LanguageValue> scale;

    static LanguageValue Number(double value);
    static LanguageValue Complex(std::complex<double> value);
    static LanguageValue Text(std::string value);
    static LanguageValue Array(std::vector<LanguageValue> values);

    // A number or text counts as an array of that one item.
    std::size_t Count() const;
    const LanguageValue& Item(std::size_t index) const;

    // Numbers in the shortest form that reads back the same (up to 15 digits), a complex number as
    // "(real,imaginary)"; arrays as their items joined by ", ".
    std::string AsText() const;
    // Texts are read as numbers with scale letters (10m, 1meg); raises EScriptError when they are none. A
    // complex number gives its real part.
    double AsNumber() const;
    std::complex<double> AsComplex() const;
    bool IsTrue() const;
};

// Reads a number with its scale letter; none when the whole text is not one.
std::optional<double> ReadScriptNumber(std::string_view text);
// Reads a number, or a complex number written "(real,imaginary)".
std::optional<std::complex<double>> ReadScriptComplex(std::string_view text);

// What an expression can see besides its own functions.
struct LanguageContext {
    // A variable's value, none when there is no such variable.
    std::function<std::optional<LanguageValue>(std::string_view name)> Variable;
    // Another function's value from its argument text as written; none when there is no such function.
    std::function<std::optional<LanguageValue>(std::string_view name, std::string_view arguments)> Function;
    // A longer value ends the script with an error.
    std::size_t MaxTextSize = ScriptLimits{}.maxTextSize;
};

// A malformed expression or an unknown variable, where a Let takes the text as written instead.
class ELanguageSyntax : public EScriptError {
public:
    using EScriptError::EScriptError;
};

// Evaluates an expression: literals 'text' and "text", numbers, variables, name[index], [a, b] arrays,
// & (concatenation), + - * /, comparisons, && || !, the functions Parse, Length, Search, Str, Val, Maximum,
// UnitVec, MakeString, mag, exp, ln, ref, integ and XFromY, and those of the context. Raises EScriptError for
// anything else, naming it.
LanguageValue EvaluateExpression(std::string_view expression, const LanguageContext& context);

// The text with every {expression} part replaced by its value.
std::string ExpandExpressions(std::string_view text, const LanguageContext& context);

// A script variable holds texts: one for a number or text, one per item for an array.
LanguageValue ToLanguageValue(const ScriptValue& value);
ScriptValue ToScriptValue(const LanguageValue& value);
// The variables of a running script and the functions of its interpreter.
LanguageContext ContextOf(ScriptRun& run);

// if/else/endif, for/next/exit for, and get_add_params, which answers from parts.txt of the installation.
void RegisterLanguageCommands(ScriptInterpreter& interpreter);

} // namespace corvane::standin
