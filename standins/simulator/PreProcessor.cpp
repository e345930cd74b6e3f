#include "standins/simulator/PreProcessor.h"

#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "support/Text.h"

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

namespace corvane::standin {
namespace {

using Values = std::map<std::string, std::string, std::less<>>; // upper-case name -> value

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A condition's value: a number when it reads as one, else a text.
struct Operand {
    bool isNumber = false;
    long double number = 0;
    std::string text;

    static Operand Of(long double value) { return {true, value, {}}; }
    static Operand Of(std::string word) {
        if (IsSpiceNumber(word)) return Of(ParseSpiceNumber(word));
        return {false, 0, std::move(word)};
    }
    bool Truth() const { return isNumber ? number != 0 : !text.empty(); }
};

// Recursive descent over one condition, lowest precedence first.
class ConditionParser {
public:
    explicit ConditionParser(std::string_view text) : text_(text) {}

    Operand Parse() {
        Operand value = Or();
        SkipBlanks();
        if (position_ != text_.size()) Fail();
        return value;
    }

private:
    Operand Or() {
        Operand value = And();
        while (Take("||")) value = Operand::Of(static_cast<long double>(And().Truth() || value.Truth()));
        return value;
    }
    Operand And() {
        Operand value = Comparison();
        while (Take("&&"))
            value = Operand::Of(static_cast<long double>(Comparison().Truth() && value.Truth()));
        return value;
    }
    Operand Comparison() {
        const Operand left = Sum();
        for (const char* op : {"==", "!=", "<>", "<=", ">=", "=", "<", ">"}) {
            if (!Take(op)) continue;
            const Operand right = Sum();
            const std::string_view o(op);
            int order;
            if (left.isNumber && right.isNumber)
                order = left.number < right.number ? -1 : left.number > right.number ? 1 : 0;
            else
                order = SameText(Text(left), Text(right)) ? 0 : Text(left) < Text(right) ? -1 : 1;
            const bool result = o == "==" || o == "="    ? order == 0
                                : o == "!=" || o == "<>" ? order != 0
                                : o == "<="              ? order <= 0
                                : o == ">="              ? order >= 0
                                : o == "<"               ? order < 0
                                                         : order > 0;
            return Operand::Of(static_cast<long double>(result));
        }
        return left;
    }
    Operand Sum() {
        Operand value = Product();
        while (true) {
            if (Take("+"))
                value = Operand::Of(Number(value) + Number(Product()));
            else if (Take("-"))
                value = Operand::Of(Number(value) - Number(Product()));
            else
                return value;
        }
    }
    Operand Product() {
        Operand value = Unary();
        while (true) {
            if (Take("*"))
                value = Operand::Of(Number(value) * Number(Unary()));
            else if (Take("/"))
                value = Operand::Of(Number(value) / Number(Unary()));
            else
                return value;
        }
    }
    Operand Unary() {
        if (Take("!")) return Operand::Of(static_cast<long double>(!Unary().Truth()));
        if (Take("-")) return Operand::Of(-Number(Unary()));
        if (Take("(")) {
            Operand value = Or();
            if (!Take(")")) Fail();
            return value;
        }
        SkipBlanks();
        if (position_ < text_.size() && (text_[position_] == '"' || text_[position_] == '\'')) {
            const std::size_t close = text_.find(text_[position_], position_ + 1);
            if (close == std::string_view::npos) Fail();
            Operand value{false, 0, std::string(text_.substr(position_ + 1, close - position_ - 1))};
            position_ = close + 1;
            return value;
        }
        const std::size_t start = position_;
        while (position_ < text_.size() && (IsNameChar(text_[position_]) || text_[position_] == '.'))
            ++position_;
        if (start == position_) Fail();
        return Operand::Of(std::string(text_.substr(start, position_ - start)));
    }

    static std::string Text(const Operand& value) {
        return value.isNumber ? FormatSpiceNumber(value.number) : value.text;
    }
    long double Number(const Operand& value) const {
        if (!value.isNumber) Fail();
        return value.number;
    }
    void SkipBlanks() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) ++position_;
    }
    bool Take(std::string_view token) {
        SkipBlanks();
        if (text_.substr(position_, token.size()) != token) return false;
        position_ += token.size();
        return true;
    }
    [[noreturn]] void Fail() const {
        throw std::runtime_error("Cannot read the condition: " + std::string(text_));
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// NAME=VALUE tokens from the token after "VARS:" on.
Values ReadValues(const TSpiceCard& card, int vars) {
    Values values;
    for (int i = vars + 1; i < card.Count(); ++i)
        if (const std::string name = card.NameFromIndex(i); !name.empty())
            values[UpperCase(name)] = card.ValueFromIndex(i);
    return values;
}

// {NAME} and bare NAME, whole words only, replaced by the value.
std::string Substitute(std::string_view line, const Values& values) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (!IsNameChar(line[i])) {
            const std::size_t close = line[i] == '{' ? line.find('}', i) : std::string_view::npos;
            const auto braced = close == std::string_view::npos
                                    ? values.end()
                                    : values.find(UpperCase(TrimControls(line.substr(i + 1, close - i - 1))));
            if (braced != values.end()) {
                out += braced->second;
                i = close + 1;
            } else {
                out += line[i++];
            }
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && IsNameChar(line[end])) ++end;
        const std::string_view word = line.substr(i, end - i);
        const auto value = values.find(UpperCase(word));
        out += value == values.end() ? std::string(word) : value->second;
        i = end;
    }
    return out;
}

struct VarsSubcircuit {
    std::size_t header = 0; // line index of .SUBCKT
    std::size_t end = 0;    // line index of .ENDS
    std::string headerText; // the header without VARS: and what follows it
    Values defaults;
    std::optional<Values> instanceValues;
};

std::string FirstWordUpper(const std::string& line) {
    TSpiceCard card;
    card.ParseLine(line);
    return UpperCase(card.GetToken(0));
}

// The body between header and .ENDS for these values, .IF blocks decided.
void WriteExpansion(const std::vector<std::string>& lines, const VarsSubcircuit& subcircuit,
                    std::vector<std::string>& out) {
    Values values = subcircuit.defaults;
    if (subcircuit.instanceValues)
        for (const auto& [name, value] : *subcircuit.instanceValues) values[name] = value;
    out.push_back(subcircuit.headerText);
    std::vector<bool> active{true}; // one entry per open .IF: whether its lines are written
    std::vector<bool> taken;        // whether the open .IF's condition held
    for (std::size_t i = subcircuit.header + 1; i < subcircuit.end; ++i) {
        const std::string line = Substitute(lines[i], values);
        const std::string word = FirstWordUpper(line);
        if (word == ".IF") {
            const std::string condition = line.substr(line.find_first_not_of(" \t") + 3);
            const bool holds = active.back() && EvaluateCondition(condition);
            taken.push_back(holds);
            active.push_back(holds);
        } else if (word == ".ELSE") {
            if (taken.empty()) throw std::runtime_error(".ELSE without .IF");
            active.back() = active[active.size() - 2] && !taken.back();
        } else if (word == ".ENDIF") {
            if (taken.empty()) throw std::runtime_error(".ENDIF without .IF");
            taken.pop_back();
            active.pop_back();
        } else if (active.back()) {
            out.push_back(line);
        }
    }
    if (!taken.empty()) throw std::runtime_error(".IF without .ENDIF");
    out.push_back(lines[subcircuit.end]);
}

} // namespace

bool EvaluateCondition(const std::string& condition) {
    return ConditionParser(condition).Parse().Truth();
}

std::vector<std::string> PreProcessNetlist(std::vector<std::string> lines) {
    JoinContinuationLines(lines);
    std::map<std::string, VarsSubcircuit, std::less<>> subcircuits; // by upper-case name
    TSpiceCard card;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        card.ParseLine(lines[i]);
        const int vars = card.IndexOf("VARS:");
        if (vars < 0) continue;
        if (SameText(card.GetToken(0), ".SUBCKT") && vars >= 2) {
            VarsSubcircuit subcircuit;
            subcircuit.header = i;
            subcircuit.defaults = ReadValues(card, vars);
            for (int t = card.Count() - 1; t >= vars; --t) card.Delete(t);
            subcircuit.headerText = card.JoinTokens();
            for (subcircuit.end = i + 1; subcircuit.end < lines.size(); ++subcircuit.end)
                if (FirstWordUpper(lines[subcircuit.end]) == ".ENDS") break;
            if (subcircuit.end == lines.size()) throw std::runtime_error("No .ENDS for " + card.GetToken(1));
            subcircuits.try_emplace(UpperCase(card.GetToken(1)), std::move(subcircuit));
        }
    }
    for (const std::string& line : lines) {
        card.ParseLine(line);
        const int vars = card.IndexOf("VARS:");
        if (vars < 1 || UpperChar(card.GetToken(0).front()) != 'X') continue;
        const auto called = subcircuits.find(UpperCase(card.GetToken(vars - 1)));
        if (called != subcircuits.end() && !called->second.instanceValues)
            called->second.instanceValues = ReadValues(card, vars);
    }
    std::map<std::size_t, const VarsSubcircuit*> byHeader;
    for (const auto& [name, subcircuit] : subcircuits) byHeader[subcircuit.header] = &subcircuit;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto found = byHeader.find(i); found != byHeader.end()) {
            WriteExpansion(lines, *found->second, out);
            i = found->second->end;
        } else {
            out.push_back(lines[i]);
        }
    }
    return out;
}

} // namespace corvane::standin
