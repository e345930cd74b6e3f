// The block commands of the script language (if/else/endif, for/next/exit for) and the part limits
// procedure get_add_params, answered from the parts table of the installation.
#include "standins/simulator/Channel.h"
#include "standins/simulator/ScriptLanguage.h"

#include <cctype>
#include <fstream>

namespace corvane::standin {
namespace {

std::string_view FirstWord(std::string_view line) {
    line = TrimBlanks(line);
    return line.substr(0, line.find_first_of(" \t"));
}

LanguageValue Compute(ScriptRun& run, std::string_view expression) {
    return EvaluateExpression(expression, ContextOf(run));
}

// The text before a final keyword such as "then" (letter case ignored), or the whole text.
std::string_view WithoutLastWord(std::string_view text, std::string_view word) {
    text = TrimBlanks(text);
    const std::size_t blank = text.find_last_of(" \t");
    const std::string_view last = blank == std::string_view::npos ? text : text.substr(blank + 1);
    if (!EqualsNoCase(last, word)) return text;
    return TrimBlanks(text.substr(0, blank == std::string_view::npos ? 0 : blank));
}

// The index of the line that closes the block opened before line from: the first line whose word is one of
// stops at nesting depth 0, where opener words nest and closer words end a nested block.
std::size_t FindForward(const ScriptRun& run, std::size_t from, std::string_view opener,
                        std::string_view closer, std::initializer_list<std::string_view> stops) {
    const std::vector<std::string>& lines = run.Lines();
    int depth = 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string_view word = FirstWord(lines[i]);
        if (depth == 0)
            for (const std::string_view stop : stops)
                if (EqualsNoCase(word, stop)) return i;
        if (EqualsNoCase(word, opener))
            ++depth;
        else if (EqualsNoCase(word, closer))
            --depth;
    }
    throw EScriptError("Missing " + std::string(closer));
}

// if condition then: a false condition goes on after the matching else or endif.
void If(ScriptRun& run, std::string_view arguments) {
    if (Compute(run, WithoutLastWord(arguments, "then")).IsTrue()) return;
    run.JumpTo(FindForward(run, run.NextLine(), "if", "endif", {"else", "endif"}) + 1);
}

// Reached at the end of a taken if branch: the else branch is skipped.
void Else(ScriptRun& run, std::string_view) {
    run.JumpTo(FindForward(run, run.NextLine(), "if", "endif", {"endif"}) + 1);
}

void EndIf(ScriptRun&, std::string_view) {}

struct LoopHead {
    std::string variable;
    std::string start;
    std::string limit;
};

// for name=start to limit
LoopHead ReadLoopHead(std::string_view arguments) {
    const std::size_t equals = arguments.find('=');
    std::string lower(arguments);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t to = lower.find(" to ", equals == std::string_view::npos ? 0 : equals);
    if (equals == std::string_view::npos || to == std::string::npos)
        throw EScriptError("Expected for name=start to limit");
    return {std::string(TrimBlanks(arguments.substr(0, equals))),
            std::string(arguments.substr(equals + 1, to - equals - 1)),
            std::string(arguments.substr(to + 4))};
}

void For(ScriptRun& run, std::string_view arguments) {
    const LoopHead head = ReadLoopHead(arguments);
    const double start = Compute(run, head.start).AsNumber();
    run.SetVariable(head.variable, ToScriptValue(LanguageValue::Number(start)));
    if (start > Compute(run, head.limit).AsNumber())
        run.JumpTo(FindForward(run, run.NextLine(), "for", "next", {"next"}) + 1);
}

// next name: back to the line after the matching for while the variable stays within the limit.
void Next(ScriptRun& run, std::string_view) {
    const std::vector<std::string>& lines = run.Lines();
    int depth = 0;
    for (std::size_t i = run.NextLine() - 1; i-- > 0;) {
        const std::string_view word = FirstWord(lines[i]);
        if (EqualsNoCase(word, "next")) ++depth;
        if (!EqualsNoCase(word, "for")) continue;
        if (depth-- > 0) continue;
        const LoopHead head = ReadLoopHead(TrimBlanks(TrimBlanks(lines[i]).substr(word.size())));
        const double value = Compute(run, head.variable).AsNumber() + 1;
        if (value > Compute(run, head.limit).AsNumber()) return;
        run.SetVariable(head.variable, ToScriptValue(LanguageValue::Number(value)));
        run.JumpTo(i + 1);
        return;
    }
    throw EScriptError("next without for");
}

// exit for: on after the matching next.
void Exit(ScriptRun& run, std::string_view arguments) {
    if (!EqualsNoCase(TrimBlanks(arguments), "for")) throw EScriptError("Expected exit for");
    run.JumpTo(FindForward(run, run.NextLine(), "for", "next", {"next"}) + 1);
}

// parts.txt lines "<type> <part>;<name=value items>"; the answer is the text after the type, or "none".
std::string AdditionalParameters(std::string_view part, std::string_view type) {
    std::ifstream table(OwnProgramDirectory() + "/../parts.txt");
    for (std::string line; std::getline(table, line);) {
        const std::string_view entry = TrimBlanks(line);
        const std::string_view entryType = FirstWord(entry);
        const std::string_view answer = TrimBlanks(entry.substr(entryType.size()));
        if (EqualsNoCase(entryType, type) && EqualsNoCase(answer.substr(0, answer.find(';')), part))
            return std::string(answer);
    }
    return "none";
}

// get_add_params part type @answer
void GetAddParams(ScriptRun& run, std::string_view arguments) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < arguments.size();) {
        const std::size_t end = std::min(arguments.find_first_of(" \t", at), arguments.size());
        if (end > at) words.push_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() != 3 || !words[2].starts_with('@'))
        throw EScriptError("Expected get_add_params part type @result");
    const std::string answer =
        AdditionalParameters(Compute(run, words[0]).AsText(), Compute(run, words[1]).AsText());
    run.SetVariable(words[2].substr(1), {{answer}});
}

} // namespace

LanguageValue ToLanguageValue(const ScriptValue& value) {
    if (value.items.size() == 1) return LanguageValue::Text(value.items.front());
    std::vector<LanguageValue> items;
    for (const std::string& item : value.items) items.push_back(LanguageValue::Text(item));
    return LanguageValue::Array(std::move(items));
}

ScriptValue ToScriptValue(const LanguageValue& value) {
    ScriptValue result;
    for (std::size_t i = 0; i < value.Count(); ++i) result.items.push_back(value.Item(i).AsText());
    return result;
}

LanguageContext ContextOf(ScriptRun& run) {
    return {[&run](std::string_view name) -> std::optional<LanguageValue> {
                const ScriptValue* value = run.FindVariable(name);
                if (!value) return std::nullopt;
                return ToLanguageValue(*value);
            },
            [&run](std::string_view name, std::string_view arguments) -> std::optional<LanguageValue> {
                const ScriptInterpreter::Function* function = run.Interpreter().FindFunction(name);
                if (!function) return std::nullopt;
                return ToLanguageValue((*function)(run, arguments));
            },
            run.Interpreter().Limits().maxTextSize};
}

void RegisterLanguageCommands(ScriptInterpreter& interpreter) {
    interpreter.AddCommand("**", [](ScriptRun&, std::string_view) {}); // a comment line
    interpreter.AddCommand("if", If);
    interpreter.AddCommand("else", Else);
    interpreter.AddCommand("endif", EndIf);
    interpreter.AddCommand("for", For);
    interpreter.AddCommand("next", Next);
    interpreter.AddCommand("exit", Exit);
    interpreter.AddCommand("get_add_params", GetAddParams);
}

} // namespace corvane::standin
