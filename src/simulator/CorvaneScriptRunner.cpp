#include "simulator/CorvaneScriptRunner.h"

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
constexpr int kToolTimeoutSeconds = 100;

std::string TempBase() {
    std::string directory = GetTempDir();
    directory.pop_back();
    return directory;
}

std::string DirectoryOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t separator = path.find_last_of("\\/");
#else
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace

std::string TScriptFile::Quote(std::string_view path) {
    if (path.find_first_of("\"\r\n") != std::string_view::npos) throw EInvalidFileName(path);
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

bool TCorvaneScriptRunner::Run() {
    platform::EraseFile(OutputFile);
    if (!InstallationValid(false)) {
        ErrorText = kNoInstallationText;
        return false;
    }
    Aborted = false;
    try {
        if (WriteScript() && Execute() && !Aborted) return ReadResults();
    } catch (const EInvalidFileName& error) {
        ErrorText = error.what();
    }
    return false;
}

bool TCorvaneScriptRunner::WriteScript() {
    TScriptFile script;
    script.Add(std::string(kEchoFile) + TScriptFile::Quote(StartMarkerPath()) + " Script Started !!");
    WriteScriptBody(script);
    script.Add(std::string(kEchoFile) + TScriptFile::Quote(EndMarkerPath()) + " Script Finished !!");

    const std::string path = ScriptPath();
    std::ofstream file(platform::Utf8Path(path), std::ios::binary | std::ios::trunc);
    for (const std::string& line : script.Lines()) file << line << "\r\n";
    file.flush();
    if (!file) throw platform::EPlatformError("Cannot write script file " + path);
    return true;
}

bool TCorvaneScriptRunner::Execute() {
    DeleteMarkers();
    struct EraseMarkers {
        TCorvaneScriptRunner& runner;
        ~EraseMarkers() { runner.DeleteMarkers(); }
    } eraseMarkers{*this};

    TConsoleAppWrapper tool(GetCommandToolPath(),
                            std::string(kLaunchExecute) + TScriptFile::Quote(ScriptBasePath()), "",
                            DirectoryOf(OutputFile), nullptr, nullptr, false, nullptr, true);
    tool.HideWindow = true;
    // Waited for, so that a tool that cannot hand the script over is reported at once instead of after the
    // start time-out; the tool returns as soon as the simulator has the request.
    tool.WaitForExit = true;
    const std::int32_t exitCode = tool.Execute(kToolTimeoutSeconds, false, 0);
    if (exitCode != 0) {
        ErrorText = kToolExitCodeText + std::to_string(exitCode);
        return false;
    }
    return WaitForFile(StartMarkerPath(), StartTimeout) && WaitForFile(EndMarkerPath(), EndTimeout);
}

bool TCorvaneScriptRunner::WaitForFile(const std::string& path, std::int32_t seconds) {
    const auto start = std::chrono::steady_clock::now();
    bool seen = IsSimulatorRunning();
    bool timedOut = false;
    bool result = true;
    while (!Aborted && !platform::FileExists(path) && !timedOut) {
        std::this_thread::sleep_for(kPollInterval);
        if (PumpMessages) platform::ProcessPendingMessages();
        if (!seen) {
            seen = IsSimulatorRunning();
        } else if (!IsSimulatorRunning()) {
            ErrorText = kShutDownText;
            result = false;
            break;
        }
        if (seconds > 0) {
            timedOut = std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds);
            if (timedOut) {
                ErrorText = kTimedOutText;
                result = false;
            }
        }
    }
    if (Aborted) {
        ErrorText = kAbortedText;
        result = false;
    }
    return result;
}

void TCorvaneScriptRunner::DeleteMarkers() {
    platform::EraseFile(StartMarkerPath());
    platform::EraseFile(EndMarkerPath());
}

void TCorvaneScriptRunner::WriteScriptBody(TScriptFile&) {}

bool TCorvaneScriptRunner::ReadResults() {
    return true;
}

} // namespace corvane
