/*
 * RunFile reads a script's lines, a ScriptRun executes them one by one by looking each line's
 * first word up in the interpreter's case-insensitive command table, and any exception ends the
 * script and is reported through Abandon. Commands receive the ScriptRun and may move its next
 * line with JumpTo, which RunToEnd then follows. MessageWindow writes every message to its log and
 * to an optional copy file under one mutex. The case-insensitive comparison used by the command,
 * function and variable maps lives here too, with the helpers for blanks, quoted names and
 * comments.
 */
#include "standins/simulator/ScriptInterpreter.h"

#include "standins/simulator/SafeFiles.h"
#include "standins/simulator/ScriptLanguage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace corvane::standin {

bool LessNoCase::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Characters pass through unsigned char so bytes above 127 do not reach tolower as
        // negative values; "Echo" and "ECHO" compare equal.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Equal when neither sorts before the other, as "Tran1" and "tran1" do.
    return !LessNoCase{}(a, b) && !LessNoCase{}(b, a);
}

std::string ScriptValue::Text() const {
    std::string text;
    // Items {"a", "b"} give "a, b"; an empty list gives an empty text.
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

MessageWindow::MessageWindow(std::string logPath)
    : logPath_(std::move(logPath)), log_(CreateFreshFile(logPath_, O_APPEND)) {}

MessageWindow::~MessageWindow() {
    StopCopy();
    ::close(log_);
}

void MessageWindow::Add(std::string_view message) {
    const std::string line = std::string(message) + "\n";
    std::lock_guard guard(lock_);
    // Both writes happen under the lock, so lines from the two threads never interleave and the
    // copy sees the log's order.
    WriteAll(log_, line);
    if (copy_ >= 0) WriteAll(copy_, line);
}

void MessageWindow::Clear() {
    std::lock_guard guard(lock_);
    if (::ftruncate(log_, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot clear " + logPath_);
}

void MessageWindow::CopyTo(const std::string& path) {
    // The new file is created before the lock is taken; it replaces any copy already open, which
    // is closed.
    const int copy = CreateFreshFile(path, O_APPEND);
    std::lock_guard guard(lock_);
    if (copy_ >= 0) ::close(copy_);
    copy_ = copy;
}

void MessageWindow::StopCopy() {
    std::lock_guard guard(lock_);
    if (copy_ >= 0) ::close(copy_);
    copy_ = -1;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Only spaces and tabs at the two ends go; "  a b\t" gives "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string TakeQuoted(std::string_view& text) {
    text = TrimBlanks(text);
    // An opening quote and a later closing one are needed; from ` "x.txt" rest` this gives x.txt
    // and leaves ` rest` in text, and "" gives an empty name.
    const std::size_t close =
        text.size() > 1 && text.front() == '"' ? text.find('"', 1) : std::string_view::npos;
    if (close == std::string_view::npos) throw EScriptError("Expected a quoted file name");
    std::string quoted(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return quoted;
}

namespace {

// A line ends at ";**" outside quoted texts: the rest is a comment.
std::string_view WithoutComment(std::string_view line) {
    char quote = 0;
    // A quote opened by ' or " closes only at the same character, so ";**" inside either kind is
    // kept; an unclosed quote keeps the rest of the line.
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (quote) {
            if (line[at] == quote) quote = 0;
        } else if (line[at] == '\'' || line[at] == '"') {
            quote = line[at];
        } else if (line.substr(at).starts_with(";**")) {
            return line.substr(0, at);
        }
    }
    return line;
}

} // namespace

ScriptRun::ScriptRun(ScriptInterpreter& interpreter, std::vector<std::string> lines)
    : interpreter_(interpreter), lines_(std::move(lines)) {}

void ScriptRun::SetVariable(std::string_view name, ScriptValue value) {
    variables_[std::string(name)] = std::move(value);
}

const ScriptValue& ScriptRun::Variable(std::string_view name) const {
    const auto found = variables_.find(name);
    if (found == variables_.end()) throw EScriptError("Unknown variable: " + std::string(name));
    return found->second;
}

const ScriptValue* ScriptRun::FindVariable(std::string_view name) const {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : &found->second;
}

ScriptValue ScriptRun::Evaluate(std::string_view expression) {
    expression = TrimBlanks(expression);
    try {
        // Text that does not parse as an expression becomes a single literal item, so a plain word
        // evaluates to itself.
        return ToScriptValue(EvaluateExpression(expression, ContextOf(*this)));
    } catch (const ELanguageSyntax&) {
        return {{std::string(expression)}};
    }
}

std::string ScriptRun::Expand(std::string_view text) {
    return ExpandExpressions(text, ContextOf(*this));
}

void ScriptRun::RunToEnd() {
    const std::size_t maxLines = interpreter_.Limits().maxLines;
    while (next_ < lines_.size()) {
        // next_ moves on before the command runs, so a command's JumpTo sets where the loop goes
        // next, and NextLine after an error is the 1-based number of the line that failed.
        const std::string_view line = TrimBlanks(WithoutComment(lines_[next_++]));
        // Blank and comment-only lines count toward maxLines too, since the count comes before the
        // empty check; the stop check clears each flag it reads, so one request ends only the
        // current script.
        if (++executed_ > maxLines)
            throw EScriptError("Script stopped after " + std::to_string(maxLines) + " lines");
        // A stop request ends the script between two lines as it ends a simulation.
        if (interpreter_.Control().abortCorvane.exchange(false) ||
            interpreter_.Control().abortQuellin.exchange(false))
            throw EScriptError("Script aborted");
        if (line.empty()) continue;
        // The first blank or tab ends the command word; the rest is passed trimmed, or empty when
        // the line is the word alone.
        const std::size_t blank = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, blank);
        const ScriptInterpreter::Command* command = interpreter_.FindCommand(word);
        if (!command) throw EScriptError("Unknown command: " + std::string(word));
        (*command)(*this,
                   blank == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(blank)));
    }
}

ScriptInterpreter::ScriptInterpreter(MessageWindow& messages, SimulationControl& control)
    : messages_(messages), control_(control) {}

void ScriptInterpreter::AddCommand(std::string name, Command command) {
    // emplace keeps the first entry on a clash, and the comparison ignores case, so registering
    // "echo" after "Echo" also throws.
    if (!commands_.emplace(std::move(name), std::move(command)).second)
        throw std::logic_error("script command registered twice");
}

void ScriptInterpreter::AddFunction(std::string name, Function function) {
    if (!functions_.emplace(std::move(name), std::move(function)).second)
        throw std::logic_error("script function registered twice");
}

const ScriptInterpreter::Command* ScriptInterpreter::FindCommand(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

const ScriptInterpreter::Function* ScriptInterpreter::FindFunction(std::string_view name) const {
    const auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : &found->second;
}

std::string ScriptInterpreter::FilePath(std::string_view name) const {
    if (name.starts_with('/')) return std::string(name);
    const std::string& log = messages_.LogPath();
    // The log path's directory is kept with its slash; with no slash rfind gives npos, npos + 1
    // wraps to 0, and the name is used as it stands.
    return log.substr(0, log.rfind('/') + 1) + std::string(name);
}

void ScriptInterpreter::RunFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Abandon(path, "Error: cannot open script " + path);
        return;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // The file is read in binary mode, so lines ending in CR LF lose the CR here.
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    ScriptRun run(*this, std::move(lines));
    try {
        run.RunToEnd();
    } catch (const std::exception& error) {
        Abandon(path, "Error in " + path + " line " + std::to_string(run.NextLine()) + ": " + error.what());
    }
    messages_.StopCopy(); // a copy the script left on ends with it
}

void ScriptInterpreter::Abandon(const std::string& path, const std::string& reason) {
    messages_.Add(reason);
    std::string_view base = path;
    // "/tmp/a.cvscr" gives "/tmp/a.failed"; a path without the suffix gets ".failed" added to the
    // whole path.
    if (base.ends_with(kScriptSuffix)) base.remove_suffix(kScriptSuffix.size());
    try {
        WriteFreshFile(std::string(base) + ".failed", reason + "\n");
    } catch (const std::exception& error) {
        messages_.Add(std::string("Error: ") + error.what());
    }
}

} // namespace corvane::standin
