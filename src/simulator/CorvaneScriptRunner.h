// The base of every simulator script: writes the script, has the command-line tool hand it to the running
// simulator, and waits for the marker files the script writes when it starts and when it ends.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr char kNoInstallationText[] = "Can't find valid Corvane installation";
inline constexpr char kShutDownText[] = "Corvane shut down during running of script";
inline constexpr char kTimedOutText[] = "Timed out waiting for Corvane script to execute.\r\n\r\nTry "
                                        "starting Corvane/Quellin and closing all open "
                                        "dialogs.";
inline constexpr char kAbortedText[] = "Corvane script run aborted";
inline constexpr char kToolExitCodeText[] =
    "Error running script, cvCommmand.exe terminated with exit code: ";
inline constexpr char kInvalidFileNameText[] = "Invalid character in file name: ";
inline constexpr char kScriptStoppedText[] = "Corvane stopped the script: ";

// A path that would change the script it is written into.
class EInvalidFileName : public std::runtime_error {
public:
    explicit EInvalidFileName(std::string_view path)
        : std::runtime_error(kInvalidFileNameText + std::string(path)) {}
};

// The lines of a script, collected first so that nothing is written when a line cannot be made safely.
class TScriptFile {
public:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string>& Lines() const { return lines_; }

    // The path in double quotes. A double quote, carriage return or line feed in it would end the quoted
    // name or the line early and let the rest run as script text: raises EInvalidFileName instead.
    static std::string Quote(std::string_view path);
    // Raises EInvalidFileName for a path that Quote refuses.
    static void CheckPath(std::string_view path);

private:
    std::vector<std::string> lines_;
};

// Hands a request such as kAbortCorvane to the simulator through its command-line tool, started in the
// directory and waited for briefly: a tool that cannot reach the simulator must not outlive the caller.
void SendSimulatorRequest(std::string_view arguments, const std::string& directory);

class TCorvaneScriptRunner {
public:
    // An empty output file means TEMP/name.out.
    TCorvaneScriptRunner(std::string scriptName, std::string outputFile);
    TCorvaneScriptRunner(const TCorvaneScriptRunner&) = delete;
    TCorvaneScriptRunner& operator=(const TCorvaneScriptRunner&) = delete;
    virtual ~TCorvaneScriptRunner() = default;

    // The whole cycle; on false ErrorText says why (it may be empty when ReadResults failed).
    bool Run();
    bool WriteScript();
    bool Execute();
    bool WaitForFile(const std::string& path, std::int32_t seconds);
    void DeleteMarkers();

    // TEMP/name, the script's path without its extension.
    std::string ScriptBasePath() const;
    std::string ScriptPath() const;
    std::string StartMarkerPath() const;
    std::string EndMarkerPath() const;
    // Written by the simulator instead of the end marker when it abandons the script, with its reason.
    std::string FailureMarkerPath() const;

    std::string ScriptName;
    std::string OutputFile;
    bool Aborted = false; // may be set from the message processing of a wait
    bool PumpMessages = false;
    std::int32_t StartTimeout = 20; // seconds, 0: no limit
    std::int32_t EndTimeout = 10;
    std::string ErrorText;
    // Limit for the command-line tool to hand the script over, in seconds.
    std::int32_t ToolTimeout = 100;

protected:
    // Raises EInvalidFileName unless ScriptName is a plain file name: no separator, not "." or "..".
    void CheckScriptName() const;
    // Starts the command-line tool with the script and waits until it has handed the script over.
    bool HandOver();
    // True when the simulator has abandoned the script; ErrorText then gives its reason.
    bool ScriptAbandoned();

    // The script's own lines, between the two marker lines.
    virtual void WriteScriptBody(TScriptFile& script);
    // Reads OutputFile after a successful run.
    virtual bool ReadResults();
};

} // namespace corvane
