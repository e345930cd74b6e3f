/*
 * Carries a simulator script through its cycle. Run checks the name and the installation.
 * WriteScript builds the whole text, with the subclass's body between a start-marker line and an
 * end-marker line. Execute has the command-line tool hand the script over and then polls for the
 * marker files. Failures set ErrorText and return false; Run also turns EInvalidFileName into
 * ErrorText, while other exceptions reach its caller. Aborted, which message processing may set
 * during the waits, stops each stage.
 */
#include "simulator/CorvaneScriptRunner.h"

#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "platform/UserInterface.h"
#include "simulator/ConsoleAppWrapper.h"
#include "simulator/Installation.h"
#include "simulator/SimulatorProgram.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace corvane {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr std::int32_t kRequestToolTimeoutSeconds = 10;

// Drops the last character of GetTempDir's result, because ScriptBasePath adds kPathSeparator
// itself.
std::string TempBase() {
    std::string directory = GetTempDir();
    directory.pop_back();
    return directory;
}

// Cuts the path at its last separator, where on Windows either slash counts; a bare file name
// gives an empty directory.
std::string DirectoryOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t separator = path.find_last_of("\\/");
#else
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace

void SendSimulatorRequest(std::string_view arguments, const std::string& directory) {
    // With capture false the constructor clears HideWindow and WaitForExit, so both are set
    // afterwards. The tool's exit code is not looked at.
    TConsoleAppWrapper tool(GetCommandToolPath(), std::string(arguments), "", directory, nullptr, nullptr,
                            false, nullptr, false);
    tool.HideWindow = true;
    tool.WaitForExit = true;
    tool.Execute(kRequestToolTimeoutSeconds, false, 0);
}

void TScriptFile::CheckPath(std::string_view path) {
    if (path.find_first_of("\"\r\n") != std::string_view::npos) throw EInvalidFileName(path);
}

std::string TScriptFile::Quote(std::string_view path) {
    CheckPath(path);
    return '"' + std::string(path) + '"';
}

TCorvaneScriptRunner::TCorvaneScriptRunner(std::string scriptName, std::string outputFile)
    : ScriptName(std::move(scriptName)), OutputFile(std::move(outputFile)) {
    if (OutputFile.empty()) OutputFile = ScriptBasePath() + ".out";
}

std::string TCorvaneScriptRunner::ScriptBasePath() const {
    return TempBase() + kPathSeparator + ScriptName;
}
std::string TCorvaneScriptRunner::ScriptPath() const {
    return ScriptBasePath() + "." + std::string(kScriptExtension);
}
std::string TCorvaneScriptRunner::StartMarkerPath() const {
    return ScriptBasePath() + ".started";
}
std::string TCorvaneScriptRunner::EndMarkerPath() const {
    return ScriptBasePath() + ".ended";
}
std::string TCorvaneScriptRunner::FailureMarkerPath() const {
    return ScriptBasePath() + std::string(kFailureMarkerSuffix);
}

void TCorvaneScriptRunner::CheckScriptName() const {
    // For example, "ab.c" passes, while "..\\x", "a:b" and a name holding a NUL are refused.
    const bool plain = !ScriptName.empty() && ScriptName != "." && ScriptName != ".." &&
                       ScriptName.find_first_of("/\\:\"\r\n") == std::string::npos &&
                       ScriptName.find('\0') == std::string::npos;
    if (!plain) throw EInvalidFileName(ScriptName);
}

bool TCorvaneScriptRunner::Run() {
    try {
        // Before the output file is erased: its default name is made from the script name.
        CheckScriptName();
        // The old result is removed first, so a run whose script writes nothing leaves no earlier
        // output for ReadResults to find.
        platform::EraseFile(OutputFile);
        if (!InstallationValid(false)) {
            ErrorText = kNoInstallationText;
            return false;
        }
        // Reset here, so that an abort of an earlier run does not stop this one.
        Aborted = false;
        // ReadResults runs only when every stage succeeded and no abort came in between.
        if (WriteScript() && Execute() && !Aborted) return ReadResults();
    } catch (const EInvalidFileName& error) {
        ErrorText = error.what();
    }
    return false;
}

bool TCorvaneScriptRunner::WriteScript() {
    CheckScriptName();
    TScriptFile script;
    script.Add(std::string(kEchoFile) + TScriptFile::Quote(StartMarkerPath()) + " Script Started !!");
    WriteScriptBody(script);
    script.Add(std::string(kEchoFile) + TScriptFile::Quote(EndMarkerPath()) + " Script Finished !!");

    std::string text;
    // Every line ends with CR LF, the last one included.
    for (const std::string& line : script.Lines()) text += line + "\r\n";
    platform::WriteNewFile(ScriptPath(), text);
    return true;
}

bool TCorvaneScriptRunner::Execute() {
    CheckScriptName();
    // Erased first so that markers left by an earlier run of the same name cannot end the waits at
    // once. The guard erases them again on every return.
    DeleteMarkers();
    struct EraseMarkers {
        TCorvaneScriptRunner& runner;
        ~EraseMarkers() { runner.DeleteMarkers(); }
    } eraseMarkers{*this};
    // Short-circuits: the start marker is awaited only after a successful hand-over, and the end
    // marker only once the script has started.
    return HandOver() && WaitForFile(StartMarkerPath(), StartTimeout) &&
           WaitForFile(EndMarkerPath(), EndTimeout);
}

bool TCorvaneScriptRunner::HandOver() {
    const std::string scriptBase = ScriptBasePath();
    // The base path is placed in the tool's arguments, so CheckPath refuses a bad one before the
    // tool starts.
    TScriptFile::CheckPath(scriptBase);
    // Quoted by the Windows rules, so that a backslash before the closing quote stays a backslash.
    TConsoleAppWrapper tool(GetCommandToolPath(),
                            std::string(kLaunchExecute) + platform::QuoteWindowsArgument(scriptBase), "",
                            DirectoryOf(OutputFile), nullptr, nullptr, false, nullptr, PumpMessages);
    tool.HideWindow = true;
    // Waited for, so that a tool that cannot hand the script over is reported at once instead of after the
    // start time-out; the tool returns as soon as the simulator has the request. The wait processes host
    // messages only for runners that do, and an abort they set ends it at once.
    tool.WaitForExit = true;
    // Runs between the tool's 100 ms waits. Kill ends the wait early, and the checks below then
    // report the abort instead of an exit code.
    tool.OnIdle = [&] {
        if (Aborted) tool.Kill();
    };
    const std::int32_t exitCode = tool.Execute(ToolTimeout, false, 0);
    if (Aborted) {
        ErrorText = kAbortedText;
        return false;
    }
    if (tool.TimedOut()) {
        ErrorText = kTimedOutText;
        return false;
    }
    // For example, exit code 3 gives kToolExitCodeText followed by "3".
    if (exitCode != 0) {
        ErrorText = kToolExitCodeText + std::to_string(exitCode);
        return false;
    }
    return true;
}

bool TCorvaneScriptRunner::WaitForFile(const std::string& path, std::int32_t seconds) {
    const auto start = std::chrono::steady_clock::now();
    // seen records whether the simulator has run during this wait. One that is not yet running may
    // still start, but one that was seen and has since stopped has shut down.
    bool seen = IsSimulatorRunning();
    bool timedOut = false;
    bool result = true;
    // An abort at any point replaces ErrorText with kAbortedText after the loop.
    while (!Aborted && !platform::FileExists(path) && !timedOut) {
        if (ScriptAbandoned()) {
            result = false;
            break;
        }
        // Polls every 500 ms, so a 20-second limit allows about 40 polls.
        std::this_thread::sleep_for(kPollInterval);
        if (PumpMessages) platform::ProcessPendingMessages();
        if (!seen) {
            seen = IsSimulatorRunning();
        } else if (!IsSimulatorRunning()) {
            ErrorText = kShutDownText;
            result = false;
            break;
        }
        // A limit of 0 or less means no time limit.
        if (seconds > 0) {
            timedOut = std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds);
            if (timedOut) {
                ErrorText = kTimedOutText;
                result = false;
                // A script given up on must not run on: it would hold up every later script.
                SendSimulatorRequest(kAbortCorvane, DirectoryOf(OutputFile));
            }
        }
    }
    if (Aborted) {
        ErrorText = kAbortedText;
        result = false;
    }
    return result;
}

bool TCorvaneScriptRunner::ScriptAbandoned() {
    // Only the marker's first line is read, as the reason, with any trailing carriage return
    // removed.
    std::ifstream marker(platform::Utf8Path(FailureMarkerPath()), std::ios::binary);
    if (!marker) return false;
    std::string reason;
    std::getline(marker, reason);
    if (reason.ends_with('\r')) reason.pop_back();
    ErrorText = kScriptStoppedText + reason;
    return true;
}

void TCorvaneScriptRunner::DeleteMarkers() {
    platform::EraseFile(StartMarkerPath());
    platform::EraseFile(EndMarkerPath());
    platform::EraseFile(FailureMarkerPath());
}

// Adds nothing, so the base script holds only the two marker lines.
void TCorvaneScriptRunner::WriteScriptBody(TScriptFile&) {}

bool TCorvaneScriptRunner::ReadResults() {
    // The base class has nothing to read.
    return true;
}

} // namespace corvane
