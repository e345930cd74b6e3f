/*
 * Finds the simulator's installation by trying the stored setting, then the registry's open
 * command, then a folder dialog when allowed, and accepts a candidate only when both validation
 * executables lie in it or in its parent. A directory found by the registry or the dialog is
 * written back into the settings. The bin folder, executable paths and temp directory are built
 * from that answer. A count of live lookup scopes decides whether the install and temp answers are
 * kept in file-level state, and only the outermost scope's end clears them.
 */
#include "simulator/Installation.h"

#include "host/HostSettings.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TempDir.h"
#include "platform/UserInterface.h"
#include "simulator/SimulatorProgram.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

constexpr char16_t kInstallPathKey[] = u"InstallPath";

SimulatorProcessFilter simulatorProcessFilter;

// Number of live TInstallationLookupScope objects; answers are cached only while it is above zero.
int lookupScopes = 0;
std::optional<std::string> scopedInstallDir; // the first answer inside the outermost lookup scope
std::optional<std::string> scopedTempDir;    // likewise

#ifdef _WIN32
constexpr char kBrowseStartFolder[] = "C:\\Program Files\\";
#else
// Where separately installed programs usually go here.
constexpr char kBrowseStartFolder[] = "/opt/";
#endif

// The executable names are appended directly, so directory must already end with a separator.
bool HoldsExecutables(const std::string& directory) {
    return platform::FileExists(directory + std::string(kValidationCorvaneExe)) &&
           platform::FileExists(directory + std::string(kValidationCommandToolExe));
}

} // namespace

std::string ReadInstallPathSetting() {
    if (!GetHostClient()) return {};
    WideString path;
    if (GetLoadedSimServerModule()) {
        ComPtr<ICorvaneOptions> options = GetCorvaneOptions();
        if (!options) return {};
        Check(options->GetInstallPath(path));
    } else {
        ComPtr<ISettingsReader> reader = GetSimSettingsReader();
        if (!reader) return {};
        Check(reader->ReadText(kCorvaneSettingsSection, kInstallPathKey, u"", path));
    }
    return WideToUtf8(path);
}

void StoreInstallPathSetting(const std::string& path) {
    if (!GetHostClient()) return;
    if (GetLoadedSimServerModule()) {
        if (ComPtr<ICorvaneOptions> options = GetCorvaneOptions())
            Check(options->SetInstallPath(Utf8ToWide(path)));
    } else if (ComPtr<ISettingsWriter> writer = GetSimSettingsWriter()) {
        Check(writer->WriteText(kCorvaneSettingsSection, kInstallPathKey, Utf8ToWide(path)));
    }
}

// Example: the value "X\bin\corvane.exe" -arg loses its leading quote, is cut at the next quote,
// and is kept up to its last separator as X\bin\; if that ends with kBinFolder (letter case
// ignored), the bin part is dropped as well, leaving X\.
std::string ReadInstallPathFromRegistry() {
    const std::optional<std::string> command =
        platform::ReadRegistryText(platform::RegistryRoot::LocalMachine, kInstallRegistryKey, "");
    if (!command) return {};
    std::string_view program = *command;
    if (program.starts_with('"')) program.remove_prefix(1);
    program = program.substr(0, program.find('"'));
    const std::size_t separator = program.rfind(kPathSeparator);
    std::string path(separator == std::string_view::npos ? std::string_view()
                                                         : program.substr(0, separator + 1));
    const std::size_t bin = LowerCase(path).find(kBinFolder);
    if (bin != std::string::npos && bin + kBinFolder.size() == path.size()) path.resize(bin);
    return path;
}

std::string BrowseForInstallDir() {
    const std::string start = platform::DirectoryExists(kBrowseStartFolder) ? kBrowseStartFolder : "";
    return platform::SelectFolder(kBrowseInstallDirTitle, start).value_or("");
}

// Example: a chosen folder /opt/corvane/bin becomes /opt/corvane/bin/; if the executables are not
// found below it, the parent /opt/corvane/ is tried, and path is replaced by it only when that
// succeeds.
bool ValidateInstallDir(std::string& path) {
    if (path.empty() || !platform::DirectoryExists(path)) return false;
    if (!path.ends_with(kPathSeparator)) path += kPathSeparator;
    if (HoldsExecutables(path)) return true;
    // The path is non-empty and ends with a separator here, so dropping one character removes just
    // that separator.
    std::string parent = path.substr(0, path.size() - 1);
    const std::size_t separator = parent.rfind(kPathSeparator);
    if (separator == std::string::npos) return false;
    parent.resize(separator + 1);
    if (!HoldsExecutables(parent)) return false;
    path = parent;
    return true;
}

namespace {

// A valid setting is returned without being stored again; only answers from the registry or the
// dialog reach StoreInstallPathSetting.
std::string LookUpInstallDir(bool allowBrowse) {
    std::string path = ReadInstallPathSetting();
    if (ValidateInstallDir(path)) return path;
    path = ReadInstallPathFromRegistry();
    bool valid = ValidateInstallDir(path);
    if (!valid && allowBrowse) {
        path = BrowseForInstallDir();
        valid = ValidateInstallDir(path);
    }
    if (!valid) return {};
    StoreInstallPathSetting(path);
    return path;
}

} // namespace

std::string FindInstallDir(bool allowBrowse) {
    // A scope's answer stands, unless it found nothing and the user may now be asked.
    if (scopedInstallDir && !(allowBrowse && scopedInstallDir->empty())) return *scopedInstallDir;
    std::string path = LookUpInstallDir(allowBrowse);
    // An empty answer is cached too, so later calls without browsing inside the scope do not read
    // the settings and the registry again.
    if (lookupScopes > 0) scopedInstallDir = path;
    return path;
}

TInstallationLookupScope::TInstallationLookupScope() {
    ++lookupScopes;
}

TInstallationLookupScope::~TInstallationLookupScope() {
    // Inner scopes only count down; the cached answers live until the outermost scope ends.
    if (--lookupScopes != 0) return;
    scopedInstallDir.reset();
    scopedTempDir.reset();
}

bool InstallationValid(bool allowBrowse) {
    // The executables are checked again even when the answer came from the scope's cache.
    std::string path = FindInstallDir(allowBrowse);
    return ValidateInstallDir(path);
}

std::string GetBinDir() {
    return FindInstallDir(false) + std::string(kBinFolder);
}

std::string GetCorvaneExePath() {
    return GetBinDir() + std::string(kCorvaneExeName);
}

std::string GetCommandToolPath() {
    return GetBinDir() + std::string(kCommandToolExeName);
}

std::string GetTempDir() {
    // Checking the folder costs system calls that every extraction script of a conversion would repeat.
    if (scopedTempDir) return *scopedTempDir;
    // The separator is added here, so callers can append file names directly.
    std::string directory = platform::PrivateTempDirectory() + kPathSeparator;
    if (lookupScopes > 0) scopedTempDir = directory;
    return directory;
}

bool IsSimulatorRunning() {
    // The file name part of GetCorvaneExePath, without looking the installation up on every poll.
    const std::string wanted = LowerCase(kCorvaneExeName);
    const std::vector<platform::RunningProcess> running = platform::CurrentUserProcesses();
    return std::any_of(running.begin(), running.end(), [&](const platform::RunningProcess& process) {
        // An empty std::function converts to false, so without a filter every process with a
        // matching name counts.
        return LowerCase(process.name) == wanted &&
               (!simulatorProcessFilter || simulatorProcessFilter(process.id));
    });
}

void SetSimulatorProcessFilter(SimulatorProcessFilter filter) {
    simulatorProcessFilter = std::move(filter);
}

} // namespace corvane
