// The commands every script uses: writing files, variables and the message window.
#include "standins/simulator/ScriptInterpreter.h"

#include <fstream>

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
    const std::string text = run.Expand(TrimBlanks(arguments));
    std::ofstream file(path, append ? std::ios::app : std::ios::trunc);
    file << text << '\n';
    if (!file) throw EScriptError("Cannot write " + path);
}

// Let name = expression
void Let(ScriptRun& run, std::string_view arguments) {
    const std::size_t equals = arguments.find('=');
    if (equals == std::string_view::npos) throw EScriptError("Expected name = expression");
    const std::string_view name = TrimBlanks(arguments.substr(0, equals));
    if (name.empty()) throw EScriptError("Expected name = expression");
    run.SetVariable(name, run.Evaluate(arguments.substr(equals + 1)));
}

void ClearMessageWindow(ScriptRun& run, std::string_view) {
    run.Interpreter().Messages().Clear();
}

} // namespace

void RegisterCoreCommands(ScriptInterpreter& interpreter) {
    interpreter.AddCommand("Echo", Echo);
    interpreter.AddCommand("Let", Let);
    interpreter.AddCommand("ClearMessageWindow", ClearMessageWindow);
}

} // namespace corvane::standin
