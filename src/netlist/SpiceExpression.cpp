/*
 * Turns an expression text into a linear function of V(...) and I(...) references: a constant plus
 * one coefficient per reference, each held as text that is a SPICE number or contains a brace
 * expression. TExprParser reads the text by recursive descent into a postfix list, and
 * EvaluatePostfix runs that list on a TLinearFunctionStack. Keyword functions, powers, products
 * and quotients demand constant operands where the code shown requires them, so any result stays
 * linear. A TWorkBudget sized from the text length is charged at each step; it and the nesting
 * limit raise EExpressionLimit, which TryParseLinearFunction reports as BeyondLimits, while any
 * other exception reports NotLinear.
 */
#include "netlist/SpiceExpression.h"

#include "netlist/SpiceNumbers.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace corvane {

namespace {

using enum TExprKind;

struct TKeyword {
    std::string_view name;
    TExprKind kind;
};

// Sorted by name, so it can be searched by halving.
constexpr std::array<TKeyword, 26> kKeywords{{
    {"abs", Abs},     {"acos", Acos}, {"acosh", Acosh}, {"asin", Asin}, {"asinh", Asinh}, {"atan", Atan},
    {"atanh", Atanh}, {"cos", Cos},   {"cosh", Cosh},   {"dtor", Dtor}, {"exp", Exp},     {"i", Current},
    {"ln", Ln},       {"log", Log},   {"log10", Log10}, {"pwr", Pwr},   {"rtod", Rtod},   {"sin", Sin},
    {"sinh", Sinh},   {"sqr", Sqr},   {"sqrt", Sqrt},   {"tan", Tan},   {"tanh", Tanh},   {"u", Step},
    {"uramp", Uramp}, {"v", Voltage},
}};

// Lower-cases the identifier and searches kKeywords with lower_bound, which needs the table sorted
// by name; e.g. "SQRT" gives Sqrt, "sqrtx" gives Identifier, and "i" and "v" give Current and
// Voltage.
TExprKind KeywordKind(std::string_view identifier) {
    const std::string lower = LowerCase(identifier);
    const auto it =
        std::lower_bound(kKeywords.begin(), kKeywords.end(), lower,
                         [](const TKeyword& k, const std::string& name) { return k.name < name; });
    return it != kKeywords.end() && it->name == lower ? it->kind : Identifier;
}

// Relies on the one-argument keyword kinds lying from Abs to Uramp in TExprKind; Current and Pwr
// are excluded because ParseOperand reads them as a reference and as a two-argument call.
bool IsFunctionKeyword(TExprKind kind) {
    return kind >= Abs && kind <= Uramp && kind != Current && kind != Pwr;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Only continues an identifier: NextExprToken starts one only at a letter, "$" or "_", so a
// leading digit begins a number instead.
bool IsIdentifierChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '$' || c == '_';
}

// Raises invalid_argument, which TryParseLinearFunction reports as NotLinear.
void RequireConstant(const TLinearFunction& f) {
    if (!IsConstant(f)) throw std::invalid_argument("operand is not constant");
}

// A keyword function or power needs the constant's value; a parameter would silently read as 0.
long double NumberOf(const std::string& text) {
    if (!IsSpiceNumber(text)) throw std::domain_error("symbolic operand of a numeric function");
    return ParseSpiceNumber(text);
}

// Every builder result is a number or contains a brace expression; anything else renders a non-finite value.
std::string Checked(std::string text) {
    if (!IsSpiceNumber(text) && text.find('{') == std::string::npos)
        throw std::domain_error("non-finite result");
    return text;
}

using TBuilder = std::string (*)(std::string_view, std::string_view);

// The builders keep the brace expression when two numbers give no finite number; in a linear function that
// overflow is as non-linear as exp(20000).
std::string Build(TBuilder builder, std::string_view a, std::string_view b) {
    std::string text = builder(a, b);
    // Only when both inputs are numbers: a brace text built from a number and an expression still
    // passes to Checked.
    if (IsSpiceNumber(a) && IsSpiceNumber(b) && !IsSpiceNumber(text))
        throw std::domain_error("non-finite result");
    return Checked(std::move(text));
}

// A formatted value that IsSpiceNumber does not accept raises domain_error through Checked.
std::string FormatFinite(long double value) {
    return Checked(FormatSpiceNumber(value));
}

// Log and Log10 both take the base-10 logarithm; u(0) is 1 and u(-1) is 0; uramp(-2) is 0 and
// uramp(3) is 3.
long double Evaluate(TExprKind keyword, long double x) {
    constexpr long double pi = std::numbers::pi_v<long double>;
    switch (keyword) {
    case Abs:
        return std::fabs(x);
    case Acos:
        return std::acos(x);
    case Acosh:
        return std::acosh(x);
    case Asin:
        return std::asin(x);
    case Asinh:
        return std::asinh(x);
    case Atan:
        return std::atan(x);
    case Atanh:
        return std::atanh(x);
    case Cos:
        return std::cos(x);
    case Cosh:
        return std::cosh(x);
    case Dtor:
        return x * (pi / 180);
    case Exp:
        return std::exp(x);
    case Ln:
        return std::log(x);
    case Log:
    case Log10:
        return std::log10(x);
    case Rtod:
        return x * (180 / pi);
    case Sin:
        return std::sin(x);
    case Sinh:
        return std::sinh(x);
    case Sqr:
        return x * x;
    case Sqrt:
        return std::sqrt(x);
    case Tan:
        return std::tan(x);
    case Tanh:
        return std::tanh(x);
    case Step:
        return x >= 0 ? 1 : 0;
    case Uramp:
        return x >= 0 ? x : 0;
    default:
        throw std::invalid_argument("not a function keyword");
    }
}

// Rewrites the constant and every coefficient with build and checks each; the variables stay as
// they are.
template <typename Builder> void TransformAll(TLinearFunction& f, Builder build) {
    f.SetConstant(Checked(build(f.Constant())));
    for (int i = 0; i < f.TermCount(); ++i) f.SetCoefficient(i, Checked(build(f.Term(i).coefficient)));
}

// Raised by the nesting limit and the work budget, which protect the stack and the running time: the
// expression may well be linear.
class EExpressionLimit : public std::length_error {
public:
    using std::length_error::length_error;
};

// text is the number, identifier, reference or operator token; kind selects what EvaluatePostfix
// does with it.
struct TPostfixItem {
    std::string text;
    TExprKind kind;
};

// Recursive descent into postfix form. Brackets and function arguments nest at most kMaxExprNesting deep;
// runs of unary signs are read in a loop, so neither can exhaust the stack.
class TExprParser {
public:
    // Reads the first token at once, so kind_ and token_ always hold the lookahead that the Parse
    // methods test.
    explicit TExprParser(std::string_view text) : text_(text) { NextExprToken(); }

    std::vector<TPostfixItem> Parse() {
        ParseSum();
        return std::move(postfix_);
    }

private:
    // Skips blanks and the control characters 9 to 13, then reads one identifier, one number (a
    // digit, or "." followed by a digit) or one punctuation character; token_ is the text consumed
    // after the blanks.
    void NextExprToken() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || (text_[pos_] >= 9 && text_[pos_] <= 13))) ++pos_;
        const std::size_t start = pos_;
        if (pos_ == text_.size()) {
            kind_ = End;
        } else if (IsLetter(text_[pos_]) || text_[pos_] == '$' || text_[pos_] == '_') {
            while (pos_ < text_.size() && IsIdentifierChar(text_[pos_])) ++pos_;
            kind_ = KeywordKind(text_.substr(start, pos_ - start));
        } else if (IsDigit(text_[pos_]) || (text_[pos_] == '.' && IsDigit(CharAt(pos_ + 1)))) {
            ReadNumber();
            kind_ = Number;
        } else {
            // A character PunctuationKind does not know reads as End, which ends every chain just
            // as the end of the text does.
            kind_ = PunctuationKind(text_[pos_++]);
        }
        token_ = text_.substr(start, pos_ - start);
    }

    // Yields '\0' past the end, so the number reader can look ahead without bounds tests.
    char CharAt(std::size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
    void SkipDigits() {
        while (IsDigit(CharAt(pos_))) ++pos_;
    }

    // Digits, an optional point, digits, an optional exponent with its sign, then any letters, so
    // "10uF" and "1.5e-3meg" are each one Number token.
    void ReadNumber() {
        SkipDigits();
        if (CharAt(pos_) == '.') ++pos_;
        SkipDigits();
        if (CharAt(pos_) == 'E' || CharAt(pos_) == 'e') {
            ++pos_;
            if (CharAt(pos_) == '+' || CharAt(pos_) == '-') ++pos_;
            SkipDigits();
        }
        while (IsLetter(CharAt(pos_))) ++pos_;
    }

    // Braces read like brackets, so "{a+b}" groups as "(a+b)" does.
    static TExprKind PunctuationKind(char c) {
        switch (c) {
        case '(':
        case '{':
            return Open;
        case ')':
        case '}':
            return Close;
        case ',':
            return Comma;
        case '^':
            return Power;
        case '*':
            return Product;
        case '/':
            return Quotient;
        case '+':
            return Plus;
        case '-':
            return Minus;
        default:
            return End;
        }
    }

    void Append(std::string text, TExprKind kind) { postfix_.push_back({std::move(text), kind}); }
    // Used where a comma or closing bracket may be missing: the token is consumed only if it is
    // there.
    void SkipIf(TExprKind kind) {
        if (kind_ == kind) NextExprToken();
    }

    // Left-associative chain of one precedence level.
    template <typename Operand> void ParseChain(TExprKind first, TExprKind second, Operand operand) {
        (this->*operand)();
        // The operator is appended after its right operand, so a-b-c becomes a b - c -, that is
        // (a-b)-c.
        while (kind_ == first || kind_ == second) {
            const TExprKind op = kind_;
            std::string text(token_);
            NextExprToken();
            (this->*operand)();
            Append(std::move(text), op);
        }
    }

    // Every bracket and function argument goes through ParseSum, so counting depth here alone
    // bounds the recursion; the outermost sum is depth 0.
    void ParseSum() {
        if (depth_++ > kMaxExprNesting) throw EExpressionLimit("expression nested too deeply");
        ParseChain(Plus, Minus, &TExprParser::ParseProduct);
        --depth_;
    }
    void ParseProduct() { ParseChain(Product, Quotient, &TExprParser::ParsePower); }
    // Repeated "^" groups from the left: 2^3^2 becomes 2 3 ^ 2 ^, that is 64. The item is given
    // kind Pwr so that it evaluates as pwr() does, and ParseFactor as the right operand allows
    // 2^-1.
    void ParsePower() {
        ParseFactor();
        while (kind_ == Power) {
            NextExprToken();
            ParseFactor();
            Append("^", Pwr);
        }
    }

    // Unary minus binds tighter than "^", so -2^2 is 4.
    void ParseFactor() {
        // A unary plus is dropped; each minus appends one Negate after the operand, so --x gives x
        // followed by two Negates.
        std::size_t negations = 0;
        while (kind_ == Plus || kind_ == Minus) {
            if (kind_ == Minus) ++negations;
            NextExprToken();
        }
        ParseOperand();
        for (; negations > 0; --negations) Append("-", Negate);
    }

    // When the token starts no operand (a Close or End), nothing is appended; e.g. "1+" gives 1 +
    // and evaluating it finds an empty stack, which reports NotLinear.
    void ParseOperand() {
        if (kind_ == Open) {
            ParseArguments(1);
        } else if (IsFunctionKeyword(kind_) || kind_ == Pwr) {
            const TExprKind keyword = kind_;
            std::string name(token_);
            NextExprToken();
            // pwr takes two arguments, every other function keyword one.
            ParseArguments(keyword == Pwr ? 2 : 1);
            Append(std::move(name), keyword);
        } else if (kind_ == Current || kind_ == Voltage) {
            ParseReference();
        } else if (kind_ == Identifier || kind_ == Number) {
            Append(std::string(token_), kind_);
            NextExprToken();
        }
    }

    // Without a bracket the arguments are whole sums: sin 0 + 1 is the sine of 1. Missing brackets are
    // tolerated.
    void ParseArguments(int count) {
        // A missing comma is skipped over too, so pwr(2 3) reads as pwr(2,3).
        const bool bracketed = kind_ == Open;
        if (bracketed) NextExprToken();
        for (int i = 0; i < count; ++i) {
            if (i > 0) SkipIf(Comma);
            ParseSum();
        }
        if (bracketed) SkipIf(Close);
    }

    // V(a, b) becomes the variable text V(a,b).
    void ParseReference() {
        // The tokens up to the closing bracket are joined with no blanks, so the text keeps the
        // letter case as written; FindTerm upper-cases it, so v(a) and V(A) share a term. Without
        // a bracket the single next token is the content: "v a" becomes v(a).
        const TExprKind kind = kind_;
        std::string reference(token_);
        reference += '(';
        const std::size_t contentStart = reference.size();
        NextExprToken();
        if (kind_ == Open) {
            NextExprToken();
            while (kind_ != Close && kind_ != End) {
                reference += token_;
                NextExprToken();
            }
        } else {
            reference += token_;
        }
        // A reference without a node or source name cannot be built from controlled sources.
        if (reference.size() == contentStart) throw std::invalid_argument("empty reference");
        reference += ')';
        // Consumes the closing bracket, or stays at End when the text ran out before one.
        NextExprToken();
        Append(std::move(reference), kind);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string_view token_;
    TExprKind kind_ = End;
    int depth_ = 0;
    std::vector<TPostfixItem> postfix_;
};

// Work allowed per character of the expression. Each step is charged for the texts it reads, so an
// expression whose symbolic texts would grow quadratically (a long chain of products of parameters, say)
// fails instead of taking quadratic time.
constexpr std::size_t kWorkPerCharacter = 16;
// A flat allowance of 65536 plus 16 per character: a 100-character text may spend 67136 units.
constexpr std::size_t kBaseWork = 1 << 16;

class TWorkBudget {
public:
    explicit TWorkBudget(std::size_t textLength) : left_(kBaseWork + kWorkPerCharacter * textLength) {}
    // The test comes before the subtraction, so left_ never wraps below zero.
    void Charge(std::size_t units) {
        if (units > left_) throw EExpressionLimit("expression too costly to evaluate");
        left_ -= units;
    }

private:
    std::size_t left_;
};

// Texts read when g is merged into f: g itself, f's constant and the coefficients of f that g also has.
std::size_t MergeCost(const TLinearFunction& f, const TLinearFunction& g) {
    std::size_t cost = g.TextSize() + f.Constant().size() + 1;
    for (int i = 0; i < g.TermCount(); ++i) {
        const int k = f.FindTerm(g.Term(i).variable);
        if (k >= 0) cost += f.Term(k).coefficient.size();
    }
    return cost;
}

// f's whole text is read, and g's constant once for each text rewritten (f's constant and each
// coefficient); e.g. f with 2 terms and g "3" costs f.TextSize() + 3 * 2.
std::size_t ScaleCost(const TLinearFunction& f, const TLinearFunction& g) {
    return f.TextSize() + static_cast<std::size_t>(f.TermCount() + 1) * (g.Constant().size() + 1);
}

// Applies a binary operator of the postfix list to f, with g its right operand.
void Combine(TExprKind op, TLinearFunction& f, const TLinearFunction& g, TWorkBudget& budget) {
    // f is the left operand, changed in place on the stack; the scaling operators rewrite every
    // text of f, the additive ones only f's constant and the terms g shares.
    switch (op) {
    case Pwr:
        budget.Charge(ScaleCost(f, g));
        return PowerOf(f, g);
    case Product:
        budget.Charge(ScaleCost(f, g));
        return MultiplyByConstant(f, g);
    case Quotient:
        budget.Charge(ScaleCost(f, g));
        return DivideByConstant(f, g);
    case Plus:
        budget.Charge(MergeCost(f, g));
        return AddFunctions(f, g);
    case Minus:
        budget.Charge(MergeCost(f, g));
        return SubtractFunctions(f, g);
    default:
        throw std::invalid_argument("not a binary operator");
    }
}

// Each item is charged its text length plus one before it is applied. An identifier is pushed as
// the brace constant "{name}", so a parameter stays symbolic.
TLinearFunction EvaluatePostfix(const std::vector<TPostfixItem>& postfix, TWorkBudget& budget) {
    TLinearFunctionStack stack;
    for (const TPostfixItem& item : postfix) {
        budget.Charge(item.text.size() + 1);
        switch (item.kind) {
        case Number:
            stack.Push(TLinearFunction::CreateConstant(item.text));
            break;
        case Identifier:
            stack.Push(TLinearFunction::CreateConstant("{" + item.text + "}"));
            break;
        case Current:
        case Voltage:
            stack.Push(TLinearFunction::CreateVariable(item.text));
            break;
        case Negate:
            budget.Charge(stack.Peek().TextSize());
            NegateFunction(stack.Peek());
            break;
        case Pwr:
        case Product:
        case Quotient:
        case Plus:
        case Minus: {
            // g is popped first, so Peek then yields the left operand.
            const TLinearFunction g = stack.Pop();
            Combine(item.kind, stack.Peek(), g, budget);
            break;
        }
        // Every remaining kind is a one-argument keyword function.
        default:
            budget.Charge(stack.Peek().TextSize());
            ApplyFunction(stack.Peek(), item.kind);
            break;
        }
    }
    return stack.Pop();
}

} // namespace

TLinearFunction TLinearFunction::CreateConstant(std::string value) {
    TLinearFunction f;
    f.constant_ = std::move(value);
    return f;
}

TLinearFunction TLinearFunction::CreateVariable(std::string reference) {
    TLinearFunction f;
    // A bare reference is the term with coefficient "1".
    f.AddTerm(std::move(reference), "1");
    return f;
}

void TLinearFunction::SetCoefficient(int index, std::string coefficient) {
    // at() raises out_of_range for an index outside the terms.
    terms_.at(static_cast<std::size_t>(index)).coefficient = std::move(coefficient);
}

int TLinearFunction::FindTerm(std::string_view variable) const {
    // The index is keyed by upper-cased variable, so the lookup ignores letter case.
    const auto it = index_.find(UpperCase(variable));
    return it == index_.end() ? -1 : it->second;
}

void TLinearFunction::AddTerm(std::string variable, std::string coefficient) {
    // index_ records the term's position before it is appended; a variable already present, in any
    // case, raises invalid_argument and adds nothing.
    if (!index_.emplace(UpperCase(variable), TermCount()).second)
        throw std::invalid_argument("variable already has a term");
    terms_.push_back({std::move(variable), std::move(coefficient)});
}

std::vector<std::string> TLinearFunction::Items() const {
    // The constant is always the first item, followed by "variable=coefficient" per term in the
    // order the terms were added.
    std::vector<std::string> items{constant_};
    for (const TLinearTerm& term : terms_) items.push_back(term.variable + "=" + term.coefficient);
    return items;
}

std::size_t TLinearFunction::TextSize() const {
    std::size_t size = constant_.size();
    // The plus one counts the "=" that Items puts between variable and coefficient; this is the
    // size the work budget charges.
    for (const TLinearTerm& term : terms_) size += term.variable.size() + term.coefficient.size() + 1;
    return size;
}

bool IsConstant(const TLinearFunction& f) {
    return f.TermCount() == 0;
}

void ApplyFunction(TLinearFunction& f, TExprKind keyword) {
    RequireConstant(f);
    // Only sqrt accepts a symbolic constant, turned into SqrtExpr; every other keyword goes
    // through NumberOf, so sin({a}) is not linear while sqrt({a}) is.
    if (keyword != Sqrt) {
        f.SetConstant(FormatFinite(Evaluate(keyword, NumberOf(f.Constant()))));
    } else if (IsSpiceNumber(f.Constant())) {
        f.SetConstant(FormatFinite(Evaluate(Sqrt, ParseSpiceNumber(f.Constant()))));
    } else {
        f.SetConstant(SqrtExpr(f.Constant()));
    }
}

void PowerOf(TLinearFunction& f, const TLinearFunction& g) {
    // Both sides must be constant numbers: pwr(2,10) gives 1024, while V(a)^2 raises in
    // RequireConstant.
    RequireConstant(f);
    RequireConstant(g);
    f.SetConstant(FormatFinite(std::pow(NumberOf(f.Constant()), NumberOf(g.Constant()))));
}

void MultiplyByConstant(TLinearFunction& f, const TLinearFunction& g) {
    // Only g, the right operand, must be constant; f may have terms.
    RequireConstant(g);
    const std::string factor = g.Constant();
    TransformAll(f, [&](const std::string& k) { return Build(MultiplyExpr, k, factor); });
}

void DivideByConstant(TLinearFunction& f, const TLinearFunction& g) {
    RequireConstant(g);
    const std::string divisor = g.Constant();
    // Only a numeric zero is refused here; a symbolic divisor is kept in the built text.
    if (IsSpiceNumber(divisor) && ParseSpiceNumber(divisor) == 0) throw std::domain_error("division by zero");
    TransformAll(f, [&](const std::string& k) { return Build(DivideExpr, k, divisor); });
}

void AddFunctions(TLinearFunction& f, const TLinearFunction& g) {
    f.SetConstant(Build(AddExpr, f.Constant(), g.Constant()));
    for (int i = 0; i < g.TermCount(); ++i) {
        const TLinearTerm& term = g.Term(i);
        // Terms are matched ignoring case; a variable found only in g is appended with its
        // coefficient, in g's order.
        const int k = f.FindTerm(term.variable);
        if (k >= 0) {
            f.SetCoefficient(k, Build(AddExpr, f.Term(k).coefficient, term.coefficient));
        } else {
            f.AddTerm(term.variable, term.coefficient);
        }
    }
}

void SubtractFunctions(TLinearFunction& f, const TLinearFunction& g) {
    f.SetConstant(Build(SubtractExpr, f.Constant(), g.Constant()));
    for (int i = 0; i < g.TermCount(); ++i) {
        const TLinearTerm& term = g.Term(i);
        const int k = f.FindTerm(term.variable);
        if (k >= 0) {
            f.SetCoefficient(k, Build(SubtractExpr, f.Term(k).coefficient, term.coefficient));
        } else {
            // A term found only in g enters f negated.
            f.AddTerm(term.variable, Checked(NegateExpr(term.coefficient)));
        }
    }
}

void NegateFunction(TLinearFunction& f) {
    TransformAll(f, [](const std::string& k) { return NegateExpr(k); });
}

TLinearFunction TLinearFunctionStack::Pop() {
    // Peek raises out_of_range on an empty stack, so a postfix list with a missing operand reports
    // NotLinear.
    TLinearFunction top = std::move(Peek());
    items_.pop_back();
    return top;
}

TLinearFunction& TLinearFunctionStack::Peek() {
    if (items_.empty()) throw std::out_of_range("expression stack is empty");
    return items_.back();
}

TLinearParse TryParseLinearFunction(std::string_view text, std::vector<std::string>& result) {
    try {
        // items is built in full before anything is appended, so on any failure result is left as
        // it was.
        TWorkBudget budget(text.size());
        const std::vector<std::string> items = EvaluatePostfix(TExprParser(text).Parse(), budget).Items();
        result.insert(result.end(), items.begin(), items.end());
        return TLinearParse::Linear;
    } catch (const EExpressionLimit&) {
        return TLinearParse::BeyondLimits;
    } catch (const std::exception&) {
        return TLinearParse::NotLinear;
    }
}

// Treats BeyondLimits the same as NotLinear.
bool ParseLinearFunction(std::string_view text, std::vector<std::string>& result) {
    return TryParseLinearFunction(text, result) == TLinearParse::Linear;
}

} // namespace corvane
