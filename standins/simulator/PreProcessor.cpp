/*
 * Expands subcircuits whose .SUBCKT card carries VARS: NAME=VALUE defaults into plain subcircuits.
 * PreProcessNetlist joins continuation lines and finds each such header and its first .ENDS. It
 * then takes the VARS: values of the first X instance that calls each one. Last, it writes each
 * subcircuit's body with those values laid over the defaults, substituted by Substitute, with its
 * .IF/.ELSE/.ENDIF blocks decided by WriteExpansion. Lines outside these subcircuits, instance
 * cards included, are copied as they are.
 */
#include "standins/simulator/PreProcessor.h"

#include "standins/simulator/ScriptLanguage.h"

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

// Letters, digits and underscore form words; every other character separates them.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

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
            // A { whose matching } encloses a known name, once trimmed, is replaced together with
            // its braces; otherwise only the brace is copied, and the name inside is then handled
            // as a bare word.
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
        // a name being given a value (NAME=..., .VAR NAME = ...) stays a name
        const std::size_t next = line.find_first_not_of(" \t", end);
        const bool assigned = next != std::string_view::npos && line[next] == '=' &&
                              (next + 1 == line.size() || line[next + 1] != '=');
        // Whole words only: with W=2, "W1" and "1W" are single words and stay as they are.
        const auto value = assigned ? values.end() : values.find(UpperCase(word));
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
    // Instance values override defaults, and names given only by the instance are added.
    Values values = subcircuit.defaults;
    if (subcircuit.instanceValues)
        for (const auto& [name, value] : *subcircuit.instanceValues) values[name] = value;
    out.push_back(subcircuit.headerText);
    // active starts with an entry for the body itself, so active.back() always exists, and
    // active[size-2] exists whenever an .IF is open.
    std::vector<bool> active{true}; // one entry per open .IF: whether its lines are written
    std::vector<bool> taken;        // whether the open .IF's condition held
    for (std::size_t i = subcircuit.header + 1; i < subcircuit.end; ++i) {
        // .NODE_MAP lines name pins, whatever parameters share their names
        const std::string line =
            FirstWordUpper(lines[i]) == ".NODE_MAP" ? lines[i] : Substitute(lines[i], values);
        const std::string word = FirstWordUpper(line);
        if (word == ".IF") {
            // The condition is the text after the three characters of .IF, already substituted, so
            // it compares values, not names.
            const std::string condition = line.substr(line.find_first_not_of(" \t") + 3);
            // An .IF inside a skipped block never holds, so neither of its branches is written.
            const bool holds = active.back() && EvaluateCondition(condition);
            taken.push_back(holds);
            active.push_back(holds);
        } else if (word == ".ELSE") {
            if (taken.empty()) throw std::runtime_error(".ELSE without .IF");
            // .ELSE turns its block on only when the enclosing block is written and the .IF did
            // not hold.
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
    // The .ENDS line is copied without substitution.
    out.push_back(lines[subcircuit.end]);
}

} // namespace

bool EvaluateCondition(const std::string& condition) {
    // A bare word is a text: the variables were substituted before.
    const LanguageContext words{[](std::string_view name) -> std::optional<LanguageValue> {
                                    return LanguageValue::Text(std::string(name));
                                },
                                {}};
    return EvaluateExpression(condition, words).IsTrue();
}

std::vector<std::string> PreProcessNetlist(std::vector<std::string> lines) {
    // Continuation lines are joined first, so a VARS: list spread over several lines is read as
    // one card.
    JoinContinuationLines(lines);
    std::map<std::string, VarsSubcircuit, std::less<>> subcircuits; // by upper-case name
    TSpiceCard card;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        card.ParseLine(lines[i]);
        const int vars = card.IndexOf("VARS:");
        if (vars < 0) continue;
        // vars >= 2 requires a subcircuit name, token 1, between .SUBCKT and VARS:.
        if (SameText(card.GetToken(0), ".SUBCKT") && vars >= 2) {
            VarsSubcircuit subcircuit;
            subcircuit.header = i;
            subcircuit.defaults = ReadValues(card, vars);
            // VARS: and every token after it are deleted from the end backwards, so the indices
            // not yet deleted stay valid.
            for (int t = card.Count() - 1; t >= vars; --t) card.Delete(t);
            subcircuit.headerText = card.JoinTokens();
            for (subcircuit.end = i + 1; subcircuit.end < lines.size(); ++subcircuit.end)
                if (FirstWordUpper(lines[subcircuit.end]) == ".ENDS") break;
            if (subcircuit.end == lines.size()) throw std::runtime_error("No .ENDS for " + card.GetToken(1));
            // try_emplace keeps the first definition of a name.
            subcircuits.try_emplace(UpperCase(card.GetToken(1)), std::move(subcircuit));
        }
    }
    for (const std::string& line : lines) {
        card.ParseLine(line);
        const int vars = card.IndexOf("VARS:");
        // An X card with VARS: names the called subcircuit in the token just before VARS:; only
        // the first such instance of each subcircuit supplies values, and a subcircuit with no
        // instance uses its defaults.
        if (vars < 1 || UpperChar(card.GetToken(0).front()) != 'X') continue;
        const auto called = subcircuits.find(UpperCase(card.GetToken(vars - 1)));
        if (called != subcircuits.end() && !called->second.instanceValues)
            called->second.instanceValues = ReadValues(card, vars);
    }
    // Headers are keyed by line index, so the copy pass below finds each one where it stands in
    // the deck.
    std::map<std::size_t, const VarsSubcircuit*> byHeader;
    for (const auto& [name, subcircuit] : subcircuits) byHeader[subcircuit.header] = &subcircuit;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto found = byHeader.find(i); found != byHeader.end()) {
            WriteExpansion(lines, *found->second, out);
            // The loop resumes after .ENDS, which WriteExpansion has already written.
            i = found->second->end;
        } else {
            out.push_back(lines[i]);
        }
    }
    return out;
}

} // namespace corvane::standin
