// The stand-in simulator's script language: one command per line, looked up by its first word (letter case
// ignored) in a table that further commands are added to.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// An error in a script: written to the message window, it ends the script.
class EScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
bool EqualsNoCase(std::string_view a, std::string_view b);

// Bounds that keep every script finite: a loop that never ends and a text that doubles on every turn both end
// the script with an error instead of holding the simulator.
struct ScriptLimits {
    std::size_t maxLines = 10'000'000;   // lines one script executes
    std::size_t maxTextSize = 16u << 20; // bytes of one value
};

// A script value: one text, or a list of texts as functions such as VersionInfo() give; a result vector's
// values keep the vector's scale.
struct ScriptValue {
    std::vector<std::string> items;
    std::shared_ptr<const ScriptValue> scale{};
    std::string Text() const; // the items joined by ", "
};

// The simulator's message window, kept in its message log file (created afresh with the window).
class MessageWindow {
public:
    explicit MessageWindow(std::string logPath);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    void Add(std::string_view message);
    void Clear();
    // Copies every later message into the file (created afresh) until StopCopy.
    void CopyTo(const std::string& path);
    void StopCopy();
    const std::string& LogPath() const { return logPath_; }

private:
    std::string logPath_;
    int log_ = -1;
    int copy_ = -1;
    std::mutex lock_; // requests and the running script both write
};

// Requests that reach the simulator while a script runs.
struct SimulationControl {
    std::atomic<bool> abortCorvane{false};
    std::atomic<bool> abortQuellin{false};
};

class ScriptInterpreter;

// One script being executed: its lines, the position of the next line and its variables.
class ScriptRun {
public:
    ScriptRun(ScriptInterpreter& interpreter, std::vector<std::string> lines);

    ScriptInterpreter& Interpreter() { return interpreter_; }
    std::size_t NextLine() const { return next_; }
    // For block commands: the line to go on with.
    void JumpTo(std::size_t line) { next_ = line; }
    const std::vector<std::string>& Lines() const { return lines_; }

    void SetVariable(std::string_view name, ScriptValue value);
    const ScriptValue& Variable(std::string_view name) const;
    const ScriptValue* FindVariable(std::string_view name) const;
    // The value of an expression of the script language (ScriptLanguage.h), or the text as written when it
    // is none.
    ScriptValue Evaluate(std::string_view expression);
    // Replaces every {expression} part of a text by its value.
    std::string Expand(std::string_view text);

    // Runs the lines from the current position to the end.
    void RunToEnd();

private:
    ScriptInterpreter& interpreter_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::size_t executed_ = 0; // lines executed so far
    std::map<std::string, ScriptValue, LessNoCase> variables_;
};

class ScriptInterpreter {
public:
    // arguments: the line after the command word, leading blanks removed.
    using Command = std::function<void(ScriptRun& run, std::string_view arguments)>;
    using Function = std::function<ScriptValue(ScriptRun& run, std::string_view arguments)>;

    ScriptInterpreter(MessageWindow& messages, SimulationControl& control);

    // Each name once: a second registration of a name is a programming error.
    void AddCommand(std::string name, Command command);
    void AddFunction(std::string name, Function function);
    const Command* FindCommand(std::string_view name) const;
    const Function* FindFunction(std::string_view name) const;

    // Executes a script file; an error is written to the message window and ends the script. A script that
    // cannot be opened or is ended by an error leaves its reason in its failure marker, so that whoever
    // waits for the script learns of it at once.
    void RunFile(const std::string& path);

    // A file a script names: a relative name lies in the simulator's private folder, beside its message log.
    std::string FilePath(std::string_view name) const;

    // The values of result vectors, which scripts read by name (":name", or a name that is no variable).
    using VectorSource = std::function<std::optional<ScriptValue>(std::string_view name)>;
    void SetVectorSource(VectorSource source) { vectors_ = std::move(source); }
    const VectorSource& Vectors() const { return vectors_; }

    MessageWindow& Messages() { return messages_; }
    SimulationControl& Control() { return control_; }
    const ScriptLimits& Limits() const { return limits_; }
    void SetLimits(const ScriptLimits& limits) { limits_ = limits; }

private:
    void Abandon(const std::string& path, const std::string& reason);

    MessageWindow& messages_;
    SimulationControl& control_;
    ScriptLimits limits_;
    std::map<std::string, Command, LessNoCase> commands_;
    std::map<std::string, Function, LessNoCase> functions_;
    VectorSource vectors_;
};

// "Echo", "Let", "ClearMessageWindow", and the loop "while A <> B" ... "endwhile" (also "=", "==", "!=").
void RegisterCoreCommands(ScriptInterpreter& interpreter);

// Scripts are files "NAME.cvscr"; one the interpreter abandons gets "NAME.failed" beside it (RunFile).
inline constexpr std::string_view kScriptSuffix = ".cvscr";

// Splits off a leading double-quoted text (the quotes removed); raises EScriptError when there is none.
std::string TakeQuoted(std::string_view& text);
std::string_view TrimBlanks(std::string_view text);

} // namespace corvane::standin
