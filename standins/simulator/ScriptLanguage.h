// The expressions of the stand-in simulator's script language: numbers, texts and arrays, read by a lexer
// and evaluated by a recursive-descent parser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// A script value: a number, a text, or an array of values.
struct LanguageValue {
    enum class Kind { Number, Text, Array };
    Kind kind = Kind::Text;
    double number = 0;
    std::string text;
    std::vector<LanguageValue> items;

    static LanguageValue Number(double value);
    static LanguageValue Text(std::string value);
    static LanguageValue Array(std::vector<LanguageValue> values);

    // Numbers in the shortest form that reads back the same (up to 15 digits); arrays as their items joined
    // by ", ".
    std::string AsText() const;
    // Texts are read as numbers with scale letters (10m, 1meg); raises EScriptError when they are none.
    double AsNumber() const;
    bool IsTrue() const;
};

// Reads a number with its scale letter; none when the whole text is not one.
std::optional<double> ReadScriptNumber(std::string_view text);

// What an expression can see: variables by name (letter case ignored by the owner).
using VariableLookup = std::function<const LanguageValue*(std::string_view name)>;

// Evaluates an expression: literals 'text' and "text", numbers, variables, name[index], [a, b] arrays,
// & (concatenation), + - * /, comparisons, && || !, and the functions Parse, Length, Search, Str and Val.
// Raises EScriptError for anything else, naming it.
LanguageValue EvaluateExpression(std::string_view expression, const VariableLookup& variables);

// The text with every {expression} part replaced by its value.
std::string ExpandExpressions(std::string_view text, const VariableLookup& variables);

} // namespace corvane::standin
