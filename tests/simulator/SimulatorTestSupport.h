// Scratch installations and a private environment for the tests of the installation and the script runner.
#pragma once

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
    ScopedVariable config_{"XDG_CONFIG_HOME", scratch_.Path() + "/config"};
};

} // namespace corvane::testing
