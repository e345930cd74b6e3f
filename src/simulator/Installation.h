// Where the simulator is installed, the paths of its executables, and whether it is running. Outside a lookup
// scope nothing is cached: every question is answered afresh from the settings and the file system.
#pragma once

#include <functional>
#include <string>

namespace corvane {

inline constexpr char kBrowseInstallDirTitle[] = "Select the installation directory for Corvane";
inline constexpr char kInstallRegistryKey[] = "Software\\Classes\\CorvaneComponent\\shell\\Open\\command\\";

// The install path from the host's Corvane settings object when the "Sim" server is loaded, else from its
// settings file; empty without a host client.
std::string ReadInstallPathSetting();
void StoreInstallPathSetting(const std::string& path);
// The directory of the program named by the registry's open command, without a final "bin" folder.
std::string ReadInstallPathFromRegistry();
// The folder the user chose, or empty.
std::string BrowseForInstallDir();

// True when both executables lie below path or below its parent (the user may point at the "bin" folder);
// path gets a trailing separator and, in the second case, becomes the parent.
bool ValidateInstallDir(std::string& path);
// From the settings, else the registry, else (when allowed) the user; a directory found outside the settings
// is stored there. Empty when none is valid.
std::string FindInstallDir(bool allowBrowse);
bool InstallationValid(bool allowBrowse);

// While one lives, FindInstallDir looks the installation up once and gives that answer again, and GetTempDir
// checks the private folder once: a deck conversion that runs many extraction scripts reads the settings and
// the registry once. Scopes nest.
class TInstallationLookupScope {
public:
    TInstallationLookupScope();
    ~TInstallationLookupScope();
    TInstallationLookupScope(const TInstallationLookupScope&) = delete;
    TInstallationLookupScope& operator=(const TInstallationLookupScope&) = delete;
};

std::string GetBinDir();
std::string GetCorvaneExePath();
std::string GetCommandToolPath();
// The user's private temporary directory, with a trailing separator.
std::string GetTempDir();

// True when a process of the current user runs whose executable has the simulator's file name (letter case
// ignored).
bool IsSimulatorRunning();
// Narrows the processes IsSimulatorRunning counts to those the filter accepts by id; an empty filter restores
// the default, all of them. Tests hand in the ids of the simulator they started, so that other programs of
// the same name on the machine do not count.
using SimulatorProcessFilter = std::function<bool(int processId)>;
void SetSimulatorProcessFilter(SimulatorProcessFilter filter);

} // namespace corvane
