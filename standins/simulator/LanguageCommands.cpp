// The block commands of the script language (if/else/endif, for/next/exit for) and the part limits
// procedure get_add_params, answered from the parts table of the installation.
#include "standins/simulator/Channel.h"
#include "standins/simulator/SafeFiles.h"
#include "standins/simulator/ScriptLanguage.h"

#include <cctype>
#include <cmath>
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

// The words of a command's arguments.
std::vector<std::string_view> Words(std::string_view arguments) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < arguments.size();) {
        const std::size_t end = std::min(arguments.find_first_of(" \t", at), arguments.size());
        if (end > at) words.push_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// get_add_params part type @answer
void GetAddParams(ScriptRun& run, std::string_view arguments) {
    const std::vector<std::string_view> words = Words(arguments);
    if (words.size() != 3 || !words[2].starts_with('@'))
        throw EScriptError("Expected get_add_params part type @result");
    const std::string answer =
        AdditionalParameters(Compute(run, words[0]).AsText(), Compute(run, words[1]).AsText());
    run.SetVariable(words[2].substr(1), {{answer}});
}

// "@name": the variable a procedure writes a result into.
void SetResult(ScriptRun& run, std::string_view target, const LanguageValue& value) {
    if (!target.starts_with('@')) throw EScriptError("Expected @name for a result: " + std::string(target));
    run.SetVariable(target.substr(1), ToScriptValue(value));
}

// Solves the 3x3 system in place by elimination with partial pivoting; false when it is singular.
bool Solve3(double system[3][4], double solution[3]) {
    for (int k = 0; k < 3; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 3; ++r)
            if (std::abs(system[r][k]) > std::abs(system[pivot][k])) pivot = r;
        std::swap(system[k], system[pivot]);
        if (!(std::abs(system[k][k]) > 1e-300)) return false;
        for (int r = 0; r < 3; ++r) {
            if (r == k) continue;
            const double factor = system[r][k] / system[k][k];
            for (int c = k; c < 4; ++c) system[r][c] -= factor * system[k][c];
        }
    }
    for (int k = 0; k < 3; ++k) solution[k] = system[k][3] / system[k][k];
    return std::isfinite(solution[0]) && std::isfinite(solution[1]) && std::isfinite(solution[2]);
}

// extract_kp_vto_rs drainCurrent vds gateV Rleak @VTO @KP @RS @error @errMsg: the square-law channel
// Id = KP/2*(Vgs - Id*RS - VTO)^2 fitted to the transfer characteristic, after the leakage Vds/Rleak is taken
// from the drain current. Vgs = VTO + RS*Id + sqrt(2*Id)/sqrt(KP) is linear in VTO, RS and 1/sqrt(KP), so the
// least-squares fit solves the normal equations.
void ExtractKpVtoRs(ScriptRun& run, std::string_view arguments) {
    const std::vector<std::string_view> words = Words(arguments);
    if (words.size() != 9)
        throw EScriptError("Expected extract_kp_vto_rs Id Vds Vgs Rleak @VTO @KP @RS @error @errMsg");
    const LanguageValue current = Compute(run, words[0]), gate = Compute(run, words[2]);
    const double vds = Compute(run, words[1]).AsNumber(), rleak = Compute(run, words[3]).AsNumber();
    double normal[3][4] = {};
    std::size_t used = 0;
    for (std::size_t i = 0; i < std::min(current.Count(), gate.Count()); ++i) {
        const double id = current.Item(i).AsNumber() - vds / rleak;
        if (!(id > 0)) continue;
        const double basis[3] = {1, id, std::sqrt(2 * id)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) normal[r][c] += basis[r] * basis[c];
            normal[r][3] += basis[r] * gate.Item(i).AsNumber();
        }
        ++used;
    }
    double fit[3] = {}; // VTO, RS, 1/sqrt(KP)
    const bool fitted = used >= 3 && Solve3(normal, fit) && fit[2] > 0;
    SetResult(run, words[4], LanguageValue::Number(fitted ? fit[0] : 0));
    SetResult(run, words[5], LanguageValue::Number(fitted ? 1 / (fit[2] * fit[2]) : 0));
    SetResult(run, words[6], LanguageValue::Number(fitted ? fit[1] : 0));
    SetResult(run, words[7], LanguageValue::Number(fitted ? 0 : 1));
    SetResult(run, words[8],
              LanguageValue::Text(fitted
                                      ? ""
                                      : "Could not extract DC parameters, no square-law fit of the transfer "
                                        "characteristic"));
}

// MapNodes(nodes, mapping): the nodes in the device's pin order; mapping item k is the position (from 1) in
// nodes of the device's k-th pin.
ScriptValue ExtractMapNodes(ScriptRun& run, std::string_view arguments) {
    const LanguageValue values = EvaluateExpression("[" + std::string(arguments) + "]", ContextOf(run));
    if (values.Count() != 2) throw EScriptError("MapNodes needs nodes and a mapping");
    const std::string nodeText = values.Item(0).AsText(), mappingText = values.Item(1).AsText();
    const std::vector<std::string_view> nodes = Words(nodeText);
    std::string mapped;
    for (std::size_t at = 0; at <= mappingText.size();) {
        const std::size_t end = std::min(mappingText.find_first_of(", ", at), mappingText.size());
        if (end > at) {
            const std::optional<double> index =
                ReadScriptNumber(std::string_view(mappingText).substr(at, end - at));
            if (!index || !(*index >= 1 && *index <= static_cast<double>(nodes.size())))
                throw EScriptError("MapNodes: no node for " + mappingText.substr(at, end - at));
            mapped += (mapped.empty() ? "" : " ") + std::string(nodes[static_cast<std::size_t>(*index) - 1]);
        }
        at = end + 1;
    }
    return {{mapped}};
}

// RegisterUserFunction NAME procedure min max: a procedure of the installation called as a function.
void RegisterUserFunction(ScriptRun& run, std::string_view arguments) {
    const std::vector<std::string_view> words = Words(arguments);
    if (words.size() < 2) throw EScriptError("Expected RegisterUserFunction name procedure");
    if (!EqualsNoCase(words[1], "extract_map_nodes"))
        throw EScriptError("Unknown procedure: " + std::string(words[1]));
    if (!run.Interpreter().FindFunction(words[0]))
        run.Interpreter().AddFunction(std::string(words[0]), ExtractMapNodes);
}

// show [/force] [/plain] [/file NAME] values...: each value's items one a line, into the file or the message
// window.
void Show(ScriptRun& run, std::string_view arguments) {
    const std::vector<std::string_view> words = Words(arguments);
    std::string file, text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (EqualsNoCase(words[i], "/file") && i + 1 < words.size()) {
            file = run.Interpreter().FilePath(words[++i]);
        } else if (!words[i].starts_with('/')) {
            const LanguageValue value = Compute(run, words[i]);
            for (std::size_t k = 0; k < value.Count(); ++k) text += value.Item(k).AsText() + "\n";
        }
    }
    if (file.empty())
        run.Interpreter().Messages().Add(text);
    else
        WriteFreshFile(file, text);
}

} // namespace

LanguageValue ToLanguageValue(const ScriptValue& value) {
    if (value.items.size() == 1)
        return LanguageValue::Text(value.items.front()); // a scale of one point means nothing
    std::vector<LanguageValue> items;
    for (const std::string& item : value.items) items.push_back(LanguageValue::Text(item));
    LanguageValue array = LanguageValue::Array(std::move(items));
    if (value.scale) array.scale = std::make_shared<const LanguageValue>(ToLanguageValue(*value.scale));
    return array;
}

ScriptValue ToScriptValue(const LanguageValue& value) {
    ScriptValue result;
    for (std::size_t i = 0; i < value.Count(); ++i) result.items.push_back(value.Item(i).AsText());
    if (value.scale) result.scale = std::make_shared<const ScriptValue>(ToScriptValue(*value.scale));
    return result;
}

LanguageContext ContextOf(ScriptRun& run) {
    return {[&run](std::string_view name) -> std::optional<LanguageValue> {
                if (const ScriptValue* value = run.FindVariable(name)) return ToLanguageValue(*value);
                const ScriptInterpreter::VectorSource& vectors = run.Interpreter().Vectors();
                if (!vectors) return std::nullopt;
                std::optional<ScriptValue> vector = vectors(name.starts_with(':') ? name.substr(1) : name);
                if (!vector) return std::nullopt;
                // a vector stays an array, however many points it has
                LanguageValue array = ToLanguageValue(*vector);
                if (array.kind != LanguageValue::Kind::Array)
                    array = LanguageValue::Array({std::move(array)});
                return array;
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
    interpreter.AddCommand("extract_kp_vto_rs", ExtractKpVtoRs);
    interpreter.AddCommand("RegisterUserFunction", RegisterUserFunction);
    interpreter.AddCommand("show", Show);
    // The busy cursor and the simulator's options have no effect on what a script computes.
    interpreter.AddCommand("HourGlass", [](ScriptRun&, std::string_view) {});
    interpreter.AddCommand("Set", [](ScriptRun&, std::string_view) {});
    interpreter.AddFunction("GetOption", [](ScriptRun&, std::string_view) { return ScriptValue{{"FALSE"}}; });
}

} // namespace corvane::standin
