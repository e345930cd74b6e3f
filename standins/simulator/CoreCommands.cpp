// The commands every script uses: writing files, variables, the message window and the while loop.
#include "standins/simulator/SafeFiles.h"
#include "standins/simulator/ScriptInterpreter.h"
#include "standins/simulator/ScriptLanguage.h"

namespace corvane::standin {
namespace {

// Echo /file "path" text  or  Echo /append "path" text; without a file the text goes to the message window.
void Echo(ScriptRun& run, std::string_view arguments) {
    const std::string_view mode = arguments.substr(0, arguments.find_first_of(" \t"));
    const bool append = EqualsNoCase(mode, "/append");
    if (!append && !EqualsNoCase(mode, "/file")) {
        run.Interpreter().Messages().Add(run.Expand(arguments));
        return;
    }
    arguments.remove_prefix(mode.size());
    const std::string path = TakeQuoted(arguments);
    const std::string text = run.Expand(TrimBlanks(arguments)) + "\n";
    if (append)
        AppendToFile(path, text);
    else
        WriteFreshFile(path, text);
}

// Let name = expression
void Let(ScriptRun& run, std::string_view arguments) {
    const std::size_t equals = arguments.find('=');
    if (equals == std::string_view::npos) throw EScriptError("Expected name = expression");
    const std::string_view name = TrimBlanks(arguments.substr(0, equals));
    if (name.empty()) throw EScriptError("Expected name = expression");
    ScriptValue value = run.Evaluate(arguments.substr(equals + 1));
    const std::size_t open = name.find('[');
    if (open == std::string_view::npos || !name.ends_with(']'))
        return run.SetVariable(name, std::move(value));
    // name[index] = expression: one item of an array
    const std::string_view array = TrimBlanks(name.substr(0, open));
    const double index =
        EvaluateExpression(name.substr(open + 1, name.size() - open - 2), ContextOf(run)).AsNumber();
    ScriptValue items = run.Variable(array);
    if (!(index >= 0 && index < static_cast<double>(items.items.size())))
        throw EScriptError("Index out of range: " + std::string(name));
    items.items[static_cast<std::size_t>(index)] = value.Text();
    run.SetVariable(array, std::move(items));
}

void ClearMessageWindow(ScriptRun& run, std::string_view) {
    run.Interpreter().Messages().Clear();
}

std::string_view CommandWord(std::string_view line) {
    line = TrimBlanks(line);
    return line.substr(0, line.find_first_of(" \t"));
}

// The line of the loop's other end, counting nested loops; from a "while" forwards, from an "endwhile" back.
std::size_t MatchingLoopEnd(const std::vector<std::string>& lines, std::size_t from, bool forwards) {
    int depth = 0;
    for (std::size_t i = from; i < lines.size(); forwards ? ++i : --i) {
        const std::string_view word = CommandWord(lines[i]);
        if (EqualsNoCase(word, "while")) depth += forwards ? 1 : -1;
        if (EqualsNoCase(word, "endwhile")) depth += forwards ? -1 : 1;
        if (depth == 0) return i;
        if (!forwards && i == 0) break;
    }
    throw EScriptError(forwards ? "while without endwhile" : "endwhile without while");
}

// while A <> B (or =, ==, !=): both sides evaluated and compared as texts, letter case ignored.
void While(ScriptRun& run, std::string_view condition) {
    const std::size_t line = run.NextLine() - 1;
    std::size_t at = std::string_view::npos, length = 0;
    for (std::string_view op : {"<>", "!=", "==", "="}) {
        if ((at = condition.find(op)) != std::string_view::npos) {
            length = op.size();
            break;
        }
    }
    if (at == std::string_view::npos) throw EScriptError("Expected a comparison");
    const bool differ = condition[at] == '<' || condition[at] == '!';
    const bool equal = EqualsNoCase(run.Evaluate(condition.substr(0, at)).Text(),
                                    run.Evaluate(condition.substr(at + length)).Text());
    if (equal == differ) run.JumpTo(MatchingLoopEnd(run.Lines(), line, true) + 1);
}

void EndWhile(ScriptRun& run, std::string_view) {
    run.JumpTo(MatchingLoopEnd(run.Lines(), run.NextLine() - 1, false));
}

} // namespace

void RegisterCoreCommands(ScriptInterpreter& interpreter) {
    interpreter.AddCommand("Echo", Echo);
    interpreter.AddCommand("Let", Let);
    interpreter.AddCommand("ClearMessageWindow", ClearMessageWindow);
    interpreter.AddCommand("while", While);
    interpreter.AddCommand("endwhile", EndWhile);
    RegisterLanguageCommands(interpreter);
}

} // namespace corvane::standin
