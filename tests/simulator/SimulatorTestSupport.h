// Scratch installations and a private environment for the tests of the installation and the script runner.
#pragma once

#include "simulator/Installation.h"
#include "standins/simulator/Channel.h"
#include "tests/platform/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::testing {

// Gives the test its own temporary directory (TMPDIR) and settings folder (XDG_CONFIG_HOME), so that the
// registry store, the private directory, the simulator's socket and every script file are the test's own.
class PrivateEnvironment {
public:
    PrivateEnvironment() { std::filesystem::create_directories(ConfigFolder() + "/corvane"); }

    std::string ConfigFolder() const { return scratch_.Path() + "/config"; }
    const std::string& Path() const { return scratch_.Path(); }

    // The registry's open command of the simulator; no value when command is empty.
    void SetRegistryCommand(const std::string& command) const {
        std::ofstream store(ConfigFolder() + "/corvane/registry", std::ios::trunc);
        if (!command.empty())
            store << "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CorvaneComponent\\shell\\Open\\command]\n@="
                  << command << "\n";
    }

    // An installation directory whose bin folder holds the two programs, as copies or links of the given
    // ones.
    std::string MakeInstallation(const std::string& name, const std::string& corvane,
                                 const std::string& cvcommand) const {
        const std::string directory = scratch_.Path() + "/" + name;
        std::filesystem::create_directories(directory + "/bin");
        Place(corvane, directory + "/bin/corvane");
        Place(cvcommand, directory + "/bin/cvcommand");
        return directory + "/";
    }

    // The programs of an installation's bin folder (the results library too unless told otherwise) copied
    // into a fresh installation with its own version file; its path with a trailing separator.
    std::string CopyInstallation(const std::string& source, const std::string& versionFile,
                                 bool withResultsLibrary = true) const {
        const std::string directory = scratch_.Path() + "/installed/";
        std::filesystem::create_directories(directory + "bin");
        for (const auto& program : std::filesystem::directory_iterator(source + "/bin")) {
            const std::string name = program.path().filename().string();
            if (withResultsLibrary || name.find("cvrdif") == std::string::npos)
                std::filesystem::copy_file(program.path(), directory + "bin/" + name);
        }
        std::ofstream(directory + "version.ini") << versionFile;
        return directory;
    }

private:
    static void Place(const std::string& source, const std::string& target) {
        if (source.empty()) {
            std::ofstream(target).flush();
        } else {
            std::filesystem::create_symlink(source, target);
        }
    }

    ScratchDirectory scratch_;
    ScopedVariable tmpdir_{"TMPDIR", scratch_.Path()};
    ScopedVariable runtime_{"XDG_RUNTIME_DIR", std::nullopt}; // else the private directory would be there
    ScopedVariable config_{"XDG_CONFIG_HOME", scratch_.Path() + "/config"};
};

// The id of the stand-in simulator of this user's private directory, or 0.
inline int StandInProcessId() {
    std::ifstream file(standin::GetStandInPaths().pid);
    int id = 0;
    file >> id;
    return id;
}

// Kills the stand-in the test started, by its id, and waits until it is gone.
inline void StopStandIn() {
    const int id = StandInProcessId();
    if (id <= 0) return;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", error);
    if (error || program.filename() != "corvane") return;
    KillProcessById(id);
    Eventually([] { return !IsSimulatorRunning(); }, std::chrono::seconds(5));
}

} // namespace corvane::testing
