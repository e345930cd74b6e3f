// A stand-in host with the plug-in's module, and a simulator whose command-line tool is a shell script that
// plays the simulator's part of a run: it answers a status word and writes both markers at once.
#pragma once

#include "host/api/PluginInterfaces.h"
#include "standins/host/StandInHost.h"
#include "support/Utf16.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing {

class TScriptedSimulator {
public:
    explicit TScriptedSimulator(const PrivateEnvironment& environment) : environment_(environment) {}
    TScriptedSimulator(const TScriptedSimulator&) = delete;
    TScriptedSimulator& operator=(const TScriptedSimulator&) = delete;
    ~TScriptedSimulator() {
        if (running_ <= 0) return;
        ::kill(running_, SIGKILL);
        ::waitpid(running_, nullptr, 0);
    }

    // The tool answers status to every run script; before, it runs extra (shell lines; $3 is the script path
    // without extension). "-immediate Abort" requests are appended to AbortLog().
    void Install(const std::string& status, const std::string& extra = "") {
        installation_ = environment_.MakeInstallation("scripted", "", "");
        const std::string tool = installation_ + "bin/cvcommand";
        std::filesystem::remove(tool);
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "case \"$2\" in Abort|AbortQuellin) echo \"$2\" >> '" << AbortLog()
                            << "'; exit 0;; esac\n"
                            << extra << "\n"
                            << "echo " << status << " > \"$3.out\"\n: > \"$3.started\"\n: > \"$3.ended\"\n";
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        environment_.SetRegistryCommand(installation_ + "bin/corvane");
        KeepSimulatorRunning();
    }
    // The tool starts the script but never ends it, so the run waits until it is stopped.
    void InstallHanging() { Install("Complete", "echo Complete > \"$3.out\"; : > \"$3.started\"; exit 0"); }
    // The process that plays the running simulator.
    int RunningId() const { return running_; }
    std::string AbortLog() const { return environment_.Path() + "/aborts"; }
    std::string Aborts() const {
        std::ifstream log(AbortLog());
        return std::string(std::istreambuf_iterator<char>(log), {});
    }

private:
    // A process under the simulator's program name lives as long as this object, so that a run sees the
    // simulator up throughout, whatever simulators of other programs come and go on the machine.
    void KeepSimulatorRunning() {
        if (running_ > 0) return;
        const std::string program = environment_.Path() + "/running/corvane";
        std::filesystem::create_directories(environment_.Path() + "/running");
        std::filesystem::copy_file("/bin/sleep", program);
        char name[] = "corvane";
        char seconds[] = "3600";
        char* arguments[] = {name, seconds, nullptr};
        ASSERT_EQ(::posix_spawn(&running_, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    }

    const PrivateEnvironment& environment_;
    std::string installation_;
    pid_t running_ = 0;
};

// The message panel as "[Kind] Source: text" lines.
inline std::vector<std::string> PanelLines(const standin::TStandInHost& host) {
    std::vector<std::string> lines;
    for (const auto& record : host.Workspace->Panel->Records) lines.push_back(record.Line());
    return lines;
}

inline std::string RunLine(const std::string& kind, const std::string& text) {
    return "[" + kind + "] Corvane Interface: " + text;
}

// The panel without the lines of the results library, which the scripted installation lacks.
inline std::vector<std::string> RunLinesWithoutResultsLibrary(const standin::TStandInHost& host) {
    std::vector<std::string> lines = PanelLines(host);
    std::erase_if(lines, [](const std::string& line) {
        return line == RunLine("Error", "Failed to initialise Corvane interface") ||
               line.starts_with(RunLine("Error", "SRDE_"));
    });
    return lines;
}

inline std::string RunParameters(const std::string& type, const std::string& netlist,
                                 const std::string& project = "") {
    std::string text = "NetlistType=" + type + "|File1=" + netlist;
    if (!project.empty()) text += "|ProjectFullPath=" + project;
    return text;
}

} // namespace corvane::testing
