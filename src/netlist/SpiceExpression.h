// Decomposition of a behavioural expression into a linear function of voltage and current references.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// Token kinds of the expression lexer; the keywords are numbered in their sorted order.
enum class TExprKind : int {
    End = 0,
    Open = 1,
    Close = 2,
    Comma = 3,
    Abs = 4,
    Acos,
    Acosh,
    Asin,
    Asinh,
    Atan,
    Atanh,
    Cos,
    Cosh,
    Dtor,
    Exp,
    Current, // "i"
    Ln,
    Log,
    Log10,
    Pwr,
    Rtod,
    Sin,
    Sinh,
    Sqr,
    Sqrt,
    Tan,
    Tanh,
    Step, // "u"
    Uramp,
    Voltage, // "v"
    Power = 30,
    Product,
    Quotient,
    Plus,
    Minus,
    Negate,
    Identifier,
    Number,
};

struct TLinearTerm {
    std::string variable; // V(...) or I(...) as written, blanks removed
    std::string coefficient;
};

// A constant term plus one coefficient per variable; variables compare without letter case and keep the order
// in which they first appeared.
class TLinearFunction {
public:
    static TLinearFunction CreateConstant(std::string value);
    static TLinearFunction CreateVariable(std::string reference);

    const std::string& Constant() const { return constant_; }
    void SetConstant(std::string value) { constant_ = std::move(value); }

    int TermCount() const { return static_cast<int>(terms_.size()); }
    const TLinearTerm& Term(int index) const { return terms_.at(static_cast<std::size_t>(index)); }
    void SetCoefficient(int index, std::string coefficient);
    // Index of the term of that variable, letter case ignored; -1 if none.
    int FindTerm(std::string_view variable) const;
    // The variable must not have a term yet.
    void AddTerm(std::string variable, std::string coefficient);

    // The constant, then one variable=coefficient item per term.
    std::vector<std::string> Items() const;
    // Characters held in all texts, a measure of the work an operation on the function costs.
    std::size_t TextSize() const;

private:
    std::string constant_ = "0";
    std::vector<TLinearTerm> terms_;
    std::unordered_map<std::string, int> index_; // upper-cased variable -> position in terms_
};

bool IsConstant(const TLinearFunction& f);

// Each operation changes f in place. A requirement not met raises std::invalid_argument; a numeric fault
// (a non-finite result, a function or power of a symbolic constant) raises std::domain_error.
void ApplyFunction(TLinearFunction& f, TExprKind keyword);             // f constant
void PowerOf(TLinearFunction& f, const TLinearFunction& g);            // f and g constant
void MultiplyByConstant(TLinearFunction& f, const TLinearFunction& g); // g constant
void DivideByConstant(TLinearFunction& f, const TLinearFunction& g);   // g constant
void AddFunctions(TLinearFunction& f, const TLinearFunction& g);
void SubtractFunctions(TLinearFunction& f, const TLinearFunction& g);
void NegateFunction(TLinearFunction& f);

// Last in, first out; Pop and Peek on an empty stack raise std::out_of_range.
class TLinearFunctionStack {
public:
    void Push(TLinearFunction f) { items_.push_back(std::move(f)); }
    TLinearFunction Pop();
    TLinearFunction& Peek();
    bool Empty() const { return items_.empty(); }

private:
    std::vector<TLinearFunction> items_;
};

// Deepest nesting of brackets and function arguments that ParseLinearFunction accepts; deeper is refused.
inline constexpr int kMaxExprNesting = 100;

enum class TLinearParse {
    Linear,
    NotLinear,
    BeyondLimits, // refused by the nesting limit or the work budget, not for being non-linear
};

// Appends the constant and the variable=coefficient items of a linear expression to result; leaves result
// unchanged otherwise. Never raises.
TLinearParse TryParseLinearFunction(std::string_view text, std::vector<std::string>& result);

// Appends the constant and the variable=coefficient items of the expression to result and gives true when the
// expression is linear; gives false and leaves result unchanged otherwise. Never raises.
bool ParseLinearFunction(std::string_view text, std::vector<std::string>& result);

} // namespace corvane
