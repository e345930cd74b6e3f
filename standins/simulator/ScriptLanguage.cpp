/*
 * Evaluates the script language's expressions and expands {expression} parts inside texts. A Lexer
 * splits the source into numbers with scale letters, quoted texts, names and operators. The
 * Evaluator keeps one token of lookahead and descends through the precedence levels: || first,
 * then &&, comparisons, &, + -, * /, unary operators, indexing and primary values. Arithmetic runs
 * through Elementwise on complex numbers, so plain values, AC values and arrays that carry a scale
 * share one path. Built-in functions get evaluated arguments, while other names go with their raw
 * argument text to the context's Function, and variables come from its Variable.
 */
#include "standins/simulator/ScriptLanguage.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace corvane::standin {
namespace {

// ---- values

using Complex = std::complex<double>;

// A name may start with a letter, '_' or ':'.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}
// After the first character a name may also hold digits, '#' and '$'.
bool IsNamePart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '$' || c == ':';
}

// Maps the letters after a number to a factor, ignoring case. Only the first letter counts, so
// "ms" gives 1e-3, and unknown letters such as "x" give 1. "meg" is tested before the switch,
// because its first letter 'm' would otherwise give 1e-3 instead of 1e6.
double ScaleOf(std::string_view letters) {
    std::string lower;
    for (const char c : letters) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("meg")) return 1e6;
    // Guards lower[0] below; a number with no letters keeps the factor 1.
    if (lower.empty()) return 1;
    switch (lower[0]) {
    case 'f':
        return 1e-15;
    case 'p':
        return 1e-12;
    case 'n':
        return 1e-9;
    case 'u':
        return 1e-6;
    case 'm':
        return 1e-3;
    case 'k':
        return 1e3;
    case 'g':
        return 1e9;
    case 't':
        return 1e12;
    default:
        return 1;
    }
}

// The length of the number at the start of text (digits, point, exponent), 0 when there is none.
std::size_t NumberLength(std::string_view text) {
    std::size_t at = 0;
    bool digits = false;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, digits = true;
    // A point may lead or trail the digits, so ".5" and "5." both count, but a lone "." has no
    // digits and gives 0.
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, digits = true;
    }
    if (!digits) return 0;
    // The exponent is taken only when a digit follows the 'e' and its optional sign. In "2e" the
    // 'e' is left over as a scale letter, which ScaleOf maps to 1.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) {
            at = exponent;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        }
    }
    return at;
}

// Counts the letters right after a number, which are its scale letters; a digit or any other
// character ends them.
std::size_t LettersLength(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// The span was already checked by NumberLength; it is copied into a std::string because a
// string_view has no terminator for strtod.
double ParseDigits(std::string_view digits) {
    return std::strtod(std::string(digits).c_str(), nullptr);
}

// The shortest form that reads back as the same number (up to 15 digits).
std::string ShortestText(double number) {
    // Tries 1 to 15 significant digits with %g and keeps the first form that strtod reads back
    // exactly. For 0.1 the first try, "0.1", already matches. When no try matches, the buffer
    // keeps the 15-digit form.
    char buffer[32];
    for (int digits = 1; digits <= 15; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, number);
        if (std::strtod(buffer, nullptr) == number) break;
    }
    return buffer;
}

// ---- lexer

enum class TokenKind { Number, Text, Name, Operator, End };

// One lexed token. For a Number token, number holds the value already multiplied by its scale and
// text stays empty.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // the operator, the name, or the text without its quotes
    double number = 0;
    bool expression = false; // a text in double quotes: an expression in a text, evaluated where it is read
    std::size_t end = 0;     // offset after the token
};

// Reads tokens on demand from a string_view it does not own, so the source must outlive it. at_ is
// the offset of the next unread character.
class Lexer {
public:
    explicit Lexer(std::string_view source) : source_(source) {}

    // Records where the token ends, so that CallContext can take the raw text that follows an
    // opening parenthesis.
    Token Next() {
        Token token = Read();
        token.end = at_;
        return token;
    }
    // Goes on reading at offset.
    void SkipTo(std::size_t offset) { at_ = offset; }

private:
    // The order of the tests matters: quotes before numbers, numbers before names, and
    // two-character operators before one-character ones, so "<=" is not read as "<" then "=". Only
    // spaces and tabs are skipped; any other blank is an unexpected character.
    Token Read() {
        while (at_ < source_.size() && (source_[at_] == ' ' || source_[at_] == '\t')) ++at_;
        // Past the end, the default token of kind End is returned.
        if (at_ >= source_.size()) return {};
        const char c = source_[at_];
        // A lone double quote closing the line ends it (the MOSFET script writes one after a netlist line).
        if (c == '"' && at_ + 1 == source_.size()) {
            ++at_;
            return {};
        }
        if (c == '\'' || c == '"') return QuotedText(c);
        // A number swallows the letters right after it as its scale, so "10meg" is one token worth
        // 1e7. A leading '-' is lexed as an operator, not as part of the number.
        if (const std::size_t length = NumberLength(source_.substr(at_)); length > 0) {
            const double value = ParseDigits(source_.substr(at_, length));
            at_ += length;
            const std::size_t letters = LettersLength(source_.substr(at_));
            const double scale = ScaleOf(source_.substr(at_, letters));
            at_ += letters;
            return {TokenKind::Number, {}, value * scale};
        }
        if (IsNameStart(c)) {
            const std::size_t start = at_;
            while (at_ < source_.size() && IsNamePart(source_[at_])) ++at_;
            return {TokenKind::Name, std::string(source_.substr(start, at_ - start))};
        }
        // Two-character operators are tried before the single characters below.
        for (const std::string_view pair : {"&&", "||", "<=", ">=", "<>", "!=", "=="}) {
            if (source_.substr(at_).starts_with(pair)) {
                at_ += 2;
                return {TokenKind::Operator, std::string(pair)};
            }
        }
        if (std::string_view("&+-*/()[],<>=!@").find(c) != std::string_view::npos) {
            ++at_;
            return {TokenKind::Operator, std::string(1, c)};
        }
        // Any other character, such as '%' or a line break, stops evaluation with EScriptError.
        throw EScriptError("Unexpected character '" + std::string(1, c) +
                           "' in expression: " + std::string(source_));
    }

private:
    // The text runs to the next quote of the same kind, with no escapes. A text can therefore hold
    // the other quote but never its own. An unclosed text raises ELanguageSyntax.
    Token QuotedText(char quote) {
        const std::size_t end = source_.find(quote, at_ + 1);
        if (end == std::string_view::npos)
            throw ELanguageSyntax("Unterminated text in expression: " + std::string(source_));
        Token token{TokenKind::Text, std::string(source_.substr(at_ + 1, end - at_ - 1))};
        token.expression = quote == '"';
        at_ = end + 1;
        return token;
    }

    std::string_view source_;
    std::size_t at_ = 0;
};

// ---- parser and evaluator

// Guards the recursion against hostile nesting.
constexpr int kMaxDepth = 200;

bool SameTextNoCase(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

// Compares as numbers when both sides are numbers, otherwise as texts.
int Compare(const LanguageValue& a, const LanguageValue& b) {
    // A text counts as a number when ReadScriptComplex reads all of it. Only real parts are
    // compared, so "(1,2)" equals 1, and '10m' < 1 holds because the text reads as 0.01.
    const auto numberOf = [](const LanguageValue& value) -> std::optional<double> {
        if (value.kind == LanguageValue::Kind::Number) return value.number;
        if (value.kind == LanguageValue::Kind::Text)
            if (const std::optional<std::complex<double>> number = ReadScriptComplex(value.text))
                return number->real();
        return std::nullopt;
    };
    const std::optional<double> x = numberOf(a);
    const std::optional<double> y = numberOf(b);
    if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
    // Otherwise the texts are compared byte by byte and case-sensitively; an array compares as its
    // items joined by ", ".
    return a.AsText().compare(b.AsText());
}

// The bytes a value holds, its items' texts summed.
std::size_t SizeOf(const LanguageValue& value) {
    switch (value.kind) {
    case LanguageValue::Kind::Text:
        return value.text.size();
    case LanguageValue::Kind::Number:
        // A number counts the bytes it is stored in, not the length of its printed form.
        return sizeof value.number;
    case LanguageValue::Kind::Array:
        // Arrays fall through to the sum below, which adds the sizes of nested arrays recursively.
        break;
    }
    std::size_t size = 0;
    for (const LanguageValue& item : value.items) size += SizeOf(item);
    return size;
}

// Throws only when size is above maximum; a size equal to maximum passes.
void RequireSize(std::size_t size, std::size_t maximum) {
    if (size > maximum) throw EScriptError("Text longer than " + std::to_string(maximum) + " bytes");
}

// Parses and evaluates in a single pass. Each precedence method consumes tokens through Advance
// and returns a value. token_ is always the next token not yet consumed. An Evaluator is used
// once, through Whole.
class Evaluator {
public:
    Evaluator(std::string_view source, const LanguageContext& context)
        : source_(source), lexer_(source), context_(context) {
        // Loads the first token, so that every parse method can inspect token_ before it consumes
        // anything.
        Advance();
    }

    LanguageValue Whole() {
        LanguageValue value = Expression();
        // Tokens left over after a complete expression, as in "1 2", are a syntax error.
        if (token_.kind != TokenKind::End) Fail("Unexpected '" + token_.text + "'");
        return value;
    }

private:
    void Advance() { token_ = lexer_.Next(); }
    bool IsOperator(std::string_view text) const {
        return token_.kind == TokenKind::Operator && token_.text == text;
    }
    void Expect(std::string_view text) {
        if (!IsOperator(text)) Fail("Expected '" + std::string(text) + "'");
        Advance();
    }
    // Every syntax failure leaves through here as ELanguageSyntax, with the whole source appended.
    [[noreturn]] void Fail(const std::string& what) const {
        throw ELanguageSyntax(what + " in expression: " + std::string(source_));
    }

    // Counts nesting in Expression, Unary and nested quoted expressions, and undoes the count on
    // every exit, including exceptions. Each parenthesis costs two levels, one in Expression and
    // one in Unary, so a hundred nested parentheses already fail.
    struct DepthGuard {
        explicit DepthGuard(Evaluator& evaluator) : owner(evaluator) {
            if (++owner.depth_ > kMaxDepth) owner.Fail("Too deeply nested");
        }
        ~DepthGuard() { --owner.depth_; }
        Evaluator& owner;
    };

    // Both sides are always evaluated, with no short-circuit, so an error on the right is raised
    // even when the left side is true. The result is 1 or 0, never the operand itself.
    LanguageValue Expression() {
        DepthGuard guard(*this);
        LanguageValue left = Conjunction();
        while (IsOperator("||")) {
            Advance();
            const bool right = Conjunction().IsTrue();
            left = LanguageValue::Number(left.IsTrue() || right ? 1 : 0);
        }
        return left;
    }

    // && binds tighter than || and, like ||, evaluates both of its sides.
    LanguageValue Conjunction() {
        LanguageValue left = Comparison();
        while (IsOperator("&&")) {
            Advance();
            const bool right = Comparison().IsTrue();
            left = LanguageValue::Number(left.IsTrue() && right ? 1 : 0);
        }
        return left;
    }

    // Comparisons chain from left to right on the 0/1 result: "3 > 2 > 1" compares 1 with 1 and
    // gives 0. '=' means the same as '==', and '<>' the same as '!='.
    LanguageValue Comparison() {
        LanguageValue left = Concatenation();
        for (;;) {
            // A token that is not an operator gives an empty op, which matches none of the
            // comparison operators and ends the loop.
            const std::string op = token_.kind == TokenKind::Operator ? token_.text : "";
            if (op != "=" && op != "==" && op != "<>" && op != "!=" && op != "<" && op != ">" && op != "<=" &&
                op != ">=")
                return left;
            Advance();
            const int order = Compare(left, Concatenation());
            const bool holds = (op == "=" || op == "==")    ? order == 0
                               : (op == "<>" || op == "!=") ? order != 0
                               : op == "<"                  ? order < 0
                               : op == ">"                  ? order > 0
                               : op == "<="                 ? order <= 0
                                                            : order >= 0;
            left = LanguageValue::Number(holds ? 1 : 0);
        }
    }

    // & binds looser than + and -, so "1+2 & 3" gives the text "33". It binds tighter than
    // comparisons, so "'a' & 'b' = 'ab'" gives 1.
    LanguageValue Concatenation() {
        LanguageValue left = Sum();
        while (IsOperator("&")) {
            Advance();
            left = LanguageValue::Text(left.AsText() + Sum().AsText());
            // The size is checked after every join, so a long chain stops as soon as it passes
            // MaxTextSize.
            RequireSize(left.text.size(), context_.MaxTextSize);
        }
        return left;
    }

    // Texts that read as numbers take part, so '2k' + 1 gives 2001. A text that does not read as a
    // number throws from AsComplex inside Elementwise.
    LanguageValue Sum() {
        LanguageValue left = Product();
        while (IsOperator("+") || IsOperator("-")) {
            const bool plus = token_.text == "+";
            Advance();
            left =
                Elementwise(left, Product(), [plus](Complex a, Complex b) { return plus ? a + b : a - b; });
        }
        return left;
    }

    LanguageValue Product() {
        LanguageValue left = Unary();
        while (IsOperator("*") || IsOperator("/")) {
            const bool times = token_.text == "*";
            Advance();
            left =
                Elementwise(left, Unary(), [times](Complex a, Complex b) { return times ? a * b : a / b; });
        }
        return left;
    }

    // Unary minus negates item by item through Elementwise with a zero left side, so arrays and
    // their scales are kept. Unary plus turns its operand into a real number: it drops any
    // imaginary part and throws on arrays.
    LanguageValue Unary() {
        DepthGuard guard(*this);
        if (IsOperator("-")) {
            Advance();
            return Elementwise(LanguageValue::Number(0), Unary(), [](Complex, Complex b) { return -b; });
        }
        if (IsOperator("+")) {
            Advance();
            return LanguageValue::Number(Unary().AsNumber());
        }
        if (IsOperator("!")) {
            Advance();
            return LanguageValue::Number(Unary().IsTrue() ? 0 : 1);
        }
        return Indexed();
    }

    // Indexes chain, as in a[1][0]. The index is truncated toward zero, so 1.7 takes item 1. A
    // non-array has a Count of 1, and index 0 gives the value itself.
    LanguageValue Indexed() {
        LanguageValue value = Primary();
        while (IsOperator("[")) {
            Advance();
            const double index = Expression().AsNumber();
            Expect("]");
            // The test is written negated so that a NaN index also fails, since every comparison
            // with NaN is false.
            if (!(index >= 0 && index < static_cast<double>(value.Count())))
                throw EScriptError("Index out of range: " + std::string(TrimBlanks(source_)));
            // The item is copied out first because it refers into value, which the assignment
            // replaces.
            LanguageValue item = value.Item(static_cast<std::size_t>(index));
            value = std::move(item);
        }
        return value;
    }

    LanguageValue Primary() {
        switch (token_.kind) {
        case TokenKind::Number: {
            const double number = token_.number;
            Advance();
            return LanguageValue::Number(number);
        }
        case TokenKind::Text: {
            std::string text = std::move(token_.text);
            const bool expression = token_.expression;
            Advance();
            // A double-quoted text is evaluated as an expression. Any EScriptError, including
            // ELanguageSyntax, keeps the text as written instead, so "abc" with no variable abc
            // stays the text abc.
            if (expression) {
                try {
                    // This guard counts the nested evaluation as one level here; the inner
                    // Evaluator keeps its own count from zero.
                    DepthGuard guard(*this);
                    return EvaluateExpression(text, context_);
                } catch (const EScriptError&) { // not an expression: the text as written
                }
            }
            return LanguageValue::Text(std::move(text));
        }
        // A name followed by '(' is a call. Otherwise a context variable takes precedence over PI,
        // which matches in any letter case.
        case TokenKind::Name: {
            const std::string name = std::move(token_.text);
            Advance();
            if (IsOperator("(")) return Call(name);
            std::optional<LanguageValue> value = context_.Variable(name);
            if (!value && SameTextNoCase(name, "PI")) value = LanguageValue::Number(std::numbers::pi);
            if (!value) throw ELanguageSyntax("Unknown variable: " + name);
            return std::move(*value);
        }
        case TokenKind::Operator:
            if (IsOperator("(")) {
                Advance();
                LanguageValue value = Expression();
                Expect(")");
                return value;
            }
            // '[' opens an array literal, and "[]" gives an empty array with no scale.
            if (IsOperator("[")) {
                Advance();
                return LanguageValue::Array(List("]"));
            }
            break;
        case TokenKind::End:
            break;
        }
        // Reached for an operator that cannot start a value, or at the end of the input.
        Fail(token_.kind == TokenKind::End ? "Missing value" : "Unexpected '" + token_.text + "'");
    }

    // Values separated by commas up to the closing operator.
    std::vector<LanguageValue> List(std::string_view close) {
        // The closing operator is consumed. The sizes of the values are summed and checked after
        // each one. A trailing comma, as in "[1,]", fails with "Missing value".
        std::vector<LanguageValue> values;
        if (IsOperator(close)) {
            Advance();
            return values;
        }
        std::size_t size = 0;
        for (;;) {
            values.push_back(Expression());
            size += SizeOf(values.back());
            RequireSize(size, context_.MaxTextSize);
            if (IsOperator(close)) break;
            Expect(",");
        }
        Advance();
        return values;
    }

    // Built-in names, in any letter case, have their arguments parsed as expressions; any other
    // name goes unevaluated to the context. A missing argument fails by name: Parse('a') fails
    // with "Parse needs 2 arguments". Extra arguments are ignored.
    LanguageValue Call(const std::string& name) {
        if (!IsBuiltIn(name)) return CallContext(name);
        Advance(); // "("
        const std::vector<LanguageValue> arguments = List(")");
        const auto argument = [&](std::size_t index) -> const LanguageValue& {
            if (index >= arguments.size()) Fail(name + " needs " + std::to_string(index + 1) + " arguments");
            return arguments[index];
        };
        // Parse('a,b;;c', ',;') gives the three texts a, b and c.
        if (SameTextNoCase(name, "Parse")) return Parse(argument(0).AsText(), argument(1).AsText());
        if (SameTextNoCase(name, "Length"))
            return LanguageValue::Number(static_cast<double>(argument(0).Count()));
        if (SameTextNoCase(name, "Search")) return Search(argument(0), argument(1).AsText());
        if (SameTextNoCase(name, "Str")) return LanguageValue::Text(argument(0).AsText());
        if (SameTextNoCase(name, "Val")) return LanguageValue::Number(argument(0).AsNumber());
        if (SameTextNoCase(name, "Maximum")) return Maximum(argument(0));
        if (SameTextNoCase(name, "UnitVec") || SameTextNoCase(name, "MakeString")) {
            // The count is truncated: UnitVec(3) gives [1, 1, 1] and MakeString(2) gives two empty
            // texts. A negative count, a NaN count or one above MaxTextSize fails.
            const double count = argument(0).AsNumber();
            if (!(count >= 0 && count <= static_cast<double>(context_.MaxTextSize)))
                Fail(name + " of " + argument(0).AsText());
            const LanguageValue item =
                SameTextNoCase(name, "UnitVec") ? LanguageValue::Number(1) : LanguageValue::Text("");
            return LanguageValue::Array(std::vector<LanguageValue>(static_cast<std::size_t>(count), item));
        }
        // Inside the class, this calls the member ScaleOf, which takes a value and returns the
        // vector's x values. The member hides the scale-letter function of the same name.
        if (SameTextNoCase(name, "ref")) return ScaleOf(argument(0), name);
        if (SameTextNoCase(name, "integ")) return Integral(argument(0));
        if (SameTextNoCase(name, "XFromY")) return XFromY(argument(0), argument(1).AsNumber());
        // exp and ln of a complex number take its real part, as every comparison does
        Complex (*function)(Complex) =
            SameTextNoCase(name, "mag")   ? +[](Complex x) { return Complex(std::abs(x)); }
            : SameTextNoCase(name, "exp") ? +[](Complex x) { return Complex(std::exp(x.real())); }
                                          : +[](Complex x) { return Complex(std::log(x.real())); };
        // Only mag, exp and ln reach this point; mag gives the modulus, so mag of (3,4) is 5. The
        // zero left side keeps arrays and their scales, as unary minus does.
        return Elementwise(LanguageValue::Number(0), argument(0),
                           [function](Complex, Complex x) { return function(x); });
    }

    // Must name exactly the functions Call handles: a listed name that none of Call's tests match
    // falls through to the ln function.
    static bool IsBuiltIn(std::string_view name) {
        for (const std::string_view builtIn :
             {"Parse", "Length", "Search", "Str", "Val", "Maximum", "UnitVec", "MakeString", "mag", "exp",
              "ln", "ref", "integ", "XFromY"})
            if (SameTextNoCase(name, builtIn)) return true;
        return false;
    }

    // a op b item by item; a single value goes with every item of an array, and the result keeps the
    // array's scale.
    static LanguageValue Elementwise(const LanguageValue& a, const LanguageValue& b,
                                     const std::function<Complex(Complex, Complex)>& op) {
        // Two values that are not arrays give a single complex value with no scale.
        if (a.kind != LanguageValue::Kind::Array && b.kind != LanguageValue::Kind::Array)
            return LanguageValue::Complex(op(a.AsComplex(), b.AsComplex()));
        // An empty array takes a single value to an empty array.
        const std::size_t count = a.Count() == 0 || b.Count() == 0 ? 0 : std::max(a.Count(), b.Count());
        // The lengths must match, unless one side has one item, which is then repeated: [1,2,3] +
        // 10 gives [11, 12, 13], while [1,2] + [1,2,3] throws.
        if (a.Count() != b.Count() && a.Count() != 1 && b.Count() != 1)
            throw EScriptError("Arrays of different lengths: " + a.AsText() + " and " + b.AsText());
        std::vector<LanguageValue> items;
        for (std::size_t i = 0; i < count; ++i)
            items.push_back(LanguageValue::Complex(
                op(a.Item(a.Count() == 1 ? 0 : i).AsComplex(), b.Item(b.Count() == 1 ? 0 : i).AsComplex())));
        LanguageValue result = LanguageValue::Array(std::move(items));
        // The left array's scale is preferred. Otherwise the right side's scale is used, which is
        // null when it has none.
        result.scale = a.kind == LanguageValue::Kind::Array && a.scale ? a.scale : b.scale;
        return result;
    }

    // The x values of a vector's points; an error for a value that is no result vector.
    static const LanguageValue& ScaleOf(const LanguageValue& vector, std::string_view function) {
        // The scale must have exactly as many points as the vector. A value without a scale, such
        // as an array literal, fails.
        if (!vector.scale || vector.scale->Count() != vector.Count())
            throw EScriptError(std::string(function) +
                               " needs a result vector with a scale: " + vector.AsText());
        return *vector.scale;
    }

    // The running integral over the vector's scale by the trapezoidal rule, 0 at the first point.
    static LanguageValue Integral(const LanguageValue& vector) {
        const LanguageValue& x = ScaleOf(vector, "integ");
        std::vector<LanguageValue> sums;
        Complex sum = 0;
        for (std::size_t i = 0; i < vector.Count(); ++i) {
            // For y values [1, 3, 5] over x values [0, 1, 2], the sums are 0, 2 and 6.
            if (i > 0)
                sum += (vector.Item(i).AsComplex() + vector.Item(i - 1).AsComplex()) / 2.0 *
                       (x.Item(i).AsNumber() - x.Item(i - 1).AsNumber());
            sums.push_back(LanguageValue::Complex(sum));
        }
        LanguageValue result = LanguageValue::Array(std::move(sums));
        result.scale = vector.scale;
        return result;
    }

    // The x value at which the vector first reaches y, between its points on a straight line.
    static LanguageValue XFromY(const LanguageValue& vector, double y) {
        const LanguageValue& x = ScaleOf(vector, "XFromY");
        for (std::size_t i = 0; i < vector.Count(); ++i) {
            // Points are compared by their real parts minus y. An exact hit returns its own x
            // value.
            const double here = vector.Item(i).AsNumber() - y;
            if (here == 0) return LanguageValue::Number(x.Item(i).AsNumber());
            if (i == 0) continue;
            const double before = vector.Item(i - 1).AsNumber() - y;
            // A change of sign interpolates. Take y values 0 and 10 at x values 1 and 2, with a
            // target of 4: before is -4, here is 6, and x = 1 + 1 * (-4) / (-10) = 1.4. before is
            // never 0 here, because that point would already have returned.
            if ((before < 0) == (here < 0)) continue;
            const double x0 = x.Item(i - 1).AsNumber(), x1 = x.Item(i).AsNumber();
            return LanguageValue::Number(x0 + (x1 - x0) * before / (before - here));
        }
        throw EScriptError("XFromY: the vector never reaches " + LanguageValue::Number(y).AsText());
    }

    // Compares real parts. A single number is a one-item array, so Maximum(5) is 5, and a text
    // that does not read as a number throws.
    static LanguageValue Maximum(const LanguageValue& values) {
        if (values.Count() == 0) throw EScriptError("Maximum of nothing");
        double largest = values.Item(0).AsNumber();
        for (std::size_t i = 1; i < values.Count(); ++i)
            largest = std::max(largest, values.Item(i).AsNumber());
        return LanguageValue::Number(largest);
    }

    // The context's functions take their argument text as written, up to the matching parenthesis.
    LanguageValue CallContext(const std::string& name) {
        // token_ is still the '(' at this point, so its end is the offset just after the
        // parenthesis.
        const std::size_t open = token_.end;
        int depth = 1;
        std::size_t at = open;
        // Scans the raw source and skips quoted texts whole, so parentheses inside them do not
        // count. The loop leaves at one past the matching ')'.
        for (; at < source_.size() && depth > 0; ++at) {
            const char c = source_[at];
            if (c == '\'' || c == '"') {
                at = source_.find(c, at + 1);
                if (at == std::string_view::npos) Fail("Unterminated text");
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        }
        if (depth > 0) Fail("Expected ')'");
        std::optional<LanguageValue> value;
        // The argument text excludes both outer parentheses: for f(a, (b)) it is "a, (b)". Without
        // a Function, every such name is unknown.
        if (context_.Function) value = context_.Function(name, source_.substr(open, at - 1 - open));
        if (!value) throw EScriptError("Unknown function: " + name);
        // The lexer still stands just after '('; SkipTo moves it past the argument text so that
        // text is never lexed, and Advance loads the token after ')'.
        lexer_.SkipTo(at);
        Advance();
        return std::move(*value);
    }

    // The pieces of text between any of the separator characters, empty pieces dropped.
    static LanguageValue Parse(const std::string& text, const std::string& separators) {
        std::vector<LanguageValue> pieces;
        std::size_t start = 0;
        // start may equal the text's size to finish the last piece, and npos is clamped to the
        // size, so the loop ends. Empty separators leave the whole text as one piece, and an empty
        // text gives an empty array.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
            if (end > start) pieces.push_back(LanguageValue::Text(text.substr(start, end - start)));
            start = end + 1;
        }
        return LanguageValue::Array(std::move(pieces));
    }

    // The index of the first item equal to text (letter case ignored), -1 when there is none.
    static LanguageValue Search(const LanguageValue& array, const std::string& text) {
        // A non-array counts as one item, so Search('x', 'X') gives 0.
        for (std::size_t i = 0; i < array.Count(); ++i)
            if (SameTextNoCase(array.Item(i).AsText(), text))
                return LanguageValue::Number(static_cast<double>(i));
        return LanguageValue::Number(-1);
    }

    std::string_view source_;
    Lexer lexer_;
    // Only borrowed: the context must outlive the Evaluator, which EvaluateExpression uses within
    // a single call.
    const LanguageContext& context_;
    Token token_;
    int depth_ = 0;
};

// The end of the {...} part that starts at open, quoted texts skipped; npos when it is not closed.
std::size_t ClosingBrace(std::string_view text, std::size_t open) {
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] == '\'' || text[at] == '"') {
            // Braces inside quotes do not close the part, and nesting is not counted: in {'}'} the
            // last brace closes, and in {a{b}} the first '}' does.
            at = text.find(text[at], at + 1);
            if (at == std::string_view::npos) return at;
        } else if (text[at] == '}') {
            return at;
        }
    }
    return std::string_view::npos;
}

} // namespace

LanguageValue LanguageValue::Number(double value) {
    LanguageValue result;
    result.kind = Kind::Number;
    result.number = value;
    return result;
}

// Stored as a Number plus an imaginary part; a zero imaginary part prints as a plain number.
LanguageValue LanguageValue::Complex(std::complex<double> value) {
    LanguageValue result = Number(value.real());
    result.imaginary = value.imag();
    return result;
}

// kind already defaults to Text.
LanguageValue LanguageValue::Text(std::string value) {
    LanguageValue result;
    result.text = std::move(value);
    return result;
}

// The new array has no scale; callers set one where it applies.
LanguageValue LanguageValue::Array(std::vector<LanguageValue> values) {
    LanguageValue result;
    result.kind = Kind::Array;
    result.items = std::move(values);
    return result;
}

std::size_t LanguageValue::Count() const {
    return kind == Kind::Array ? items.size() : 1;
}

// items.at throws std::out_of_range for a bad index, and a non-array returns itself for any index.
const LanguageValue& LanguageValue::Item(std::size_t index) const {
    return kind == Kind::Array ? items.at(index) : *this;
}

// A complex value prints as "(1,-2)", and nested arrays flatten into one list joined by ", ".
std::string LanguageValue::AsText() const {
    switch (kind) {
    case Kind::Text:
        return text;
    case Kind::Number:
        return imaginary == 0 ? ShortestText(number)
                              : "(" + ShortestText(number) + "," + ShortestText(imaginary) + ")";
    case Kind::Array: {
        std::string joined;
        for (const LanguageValue& item : items) joined += (joined.empty() ? "" : ", ") + item.AsText();
        return joined;
    }
    }
    return {};
}

double LanguageValue::AsNumber() const {
    return AsComplex().real();
}

// An array is never a number, even with one item, so [5] + 1 works through Elementwise but +[5]
// throws.
std::complex<double> LanguageValue::AsComplex() const {
    if (kind == Kind::Number) return {number, imaginary};
    if (kind == Kind::Text)
        if (const std::optional<std::complex<double>> value = ReadScriptComplex(text)) return *value;
    throw EScriptError("Not a number: " + AsText());
}

// A number is true by its real part alone. A text is false only when it is empty or exactly "0",
// so "0.0" and "false" are true. An array is true when it has items.
bool LanguageValue::IsTrue() const {
    switch (kind) {
    case Kind::Number:
        return number != 0;
    case Kind::Text:
        return !text.empty() && text != "0";
    case Kind::Array:
        return !items.empty();
    }
    return false;
}

// Blanks around the text are trimmed; it then needs an optional sign, a number and nothing but
// letters after it. "-10m" gives -0.01, while "1 k" and "--1" are not numbers.
std::optional<double> ReadScriptNumber(std::string_view text) {
    text = TrimBlanks(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    const std::size_t length = NumberLength(text);
    if (length == 0 || LettersLength(text.substr(length)) != text.size() - length) return std::nullopt;
    const double value = ParseDigits(text.substr(0, length)) * ScaleOf(text.substr(length));
    return negative ? -value : value;
}

// A plain number is tried first, then the form "(re,im)" split at the first comma. Each part goes
// through ReadScriptNumber, so blanks and scale letters are allowed: "(1k, -2)" gives 1000 - 2i.
std::optional<std::complex<double>> ReadScriptComplex(std::string_view text) {
    if (const std::optional<double> real = ReadScriptNumber(text)) return *real;
    text = TrimBlanks(text);
    const std::size_t comma = text.find(',');
    if (!text.starts_with('(') || !text.ends_with(')') || comma == std::string_view::npos)
        return std::nullopt;
    const std::optional<double> real = ReadScriptNumber(text.substr(1, comma - 1));
    const std::optional<double> imaginary = ReadScriptNumber(text.substr(comma + 1, text.size() - comma - 2));
    if (!real || !imaginary) return std::nullopt;
    return std::complex<double>(*real, *imaginary);
}

LanguageValue EvaluateExpression(std::string_view expression, const LanguageContext& context) {
    return Evaluator(expression, context).Whole();
}

// Each {...} part is evaluated and its text spliced in. Text from an unclosed '{' onward is copied
// unchanged, so "a{1+1}b{" gives "a2b{". Spliced values are not scanned again, and the size is
// checked after each part.
std::string ExpandExpressions(std::string_view text, const LanguageContext& context) {
    std::string result;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('{', at);
        // Without any '{', close is npos as well, which ends the loop.
        const std::size_t close = open == std::string_view::npos ? open : ClosingBrace(text, open);
        if (close == std::string_view::npos) break;
        result += text.substr(at, open - at);
        result += EvaluateExpression(text.substr(open + 1, close - open - 1), context).AsText();
        RequireSize(result.size(), context.MaxTextSize);
        at = close + 1;
    }
    result += text.substr(at);
    return result;
}

} // namespace corvane::standin
