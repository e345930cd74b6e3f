// Any text as a script of the stand-in simulator: it runs to its last line or stops with a script error,
// which the message window shows; never another exception, a crash or a hang. The script stays inside a
// private temporary folder: Echo to a file writes the folder's one output file whatever the script names,
// get_add_params is left out, and the simulation commands, which start processes and open the user's files,
// are not registered.
#include "PrivateFolder.h"
#include "Require.h"
#include "standins/simulator/ScriptInterpreter.h"
#include "standins/simulator/ScriptLanguage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace corvane::standin;

namespace {

// Small bounds: every execution stays short, however the script loops or grows its texts.
constexpr ScriptLimits kLimits{.maxLines = 200, .maxTextSize = 2048};

struct Simulator {
    Simulator() : messages(folder.Path() + "/messages.log"), interpreter(messages, control) {
        Require(folder.Path().find('"') == std::string::npos); // it goes between quotes into Echo lines
        RegisterCoreCommands(interpreter);
        // A function of the context, so that argument texts as written are read too.
        interpreter.AddFunction("Arguments", [](ScriptRun&, std::string_view arguments) {
            return ScriptValue{{std::string(arguments)}};
        });
        interpreter.SetLimits(kLimits);
    }
    corvane::fuzz::TPrivateFolder folder;
    MessageWindow messages;
    SimulationControl control;
    ScriptInterpreter interpreter;
    const std::string output = folder.Path() + "/out.txt";
};

// An "Echo /file" or "Echo /append" line names the output file instead of its own, and get_add_params, which
// reads the parts table beside the program, becomes a comment line; any other line stays.
std::string Confined(const std::string& line, const std::string& output) {
    const std::string_view trimmed = TrimBlanks(line);
    const std::size_t blank = trimmed.find_first_of(" \t");
    const std::string_view word = trimmed.substr(0, blank);
    if (EqualsNoCase(word, "get_add_params")) return "** " + line;
    if (blank == std::string_view::npos || !EqualsNoCase(word, "Echo")) return line;
    std::string_view arguments = TrimBlanks(trimmed.substr(blank));
    const std::string_view mode = arguments.substr(0, arguments.find_first_of(" \t"));
    if (!EqualsNoCase(mode, "/file") && !EqualsNoCase(mode, "/append")) return line;
    arguments.remove_prefix(mode.size());
    try {
        TakeQuoted(arguments);
    } catch (const EScriptError&) {
        return line; // the script stops here before it opens anything
    }
    return "Echo " + std::string(mode) + " \"" + output + "\"" + std::string(arguments);
}

// The lines as the interpreter reads them from a file.
std::vector<std::string> ScriptLines(std::string_view text, const std::string& output) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(Confined(line, output));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Simulator simulator;
    simulator.messages.Clear();
    ::unlink(simulator.output.c_str());
    const std::vector<std::string> lines =
        ScriptLines(std::string_view(reinterpret_cast<const char*>(data), size), simulator.output);
    ScriptRun run(simulator.interpreter, lines);
    try {
        run.RunToEnd();
        Require(run.NextLine() == lines.size());
    } catch (const EScriptError& error) {
        Require(*error.what() != '\0');
        Require(run.NextLine() >= 1 && run.NextLine() <= lines.size()); // the line the message names
    }
    return 0;
}
