// A stand-in simulator started by the test in its own private directory, driven by scripts through cvcommand
// and read through its socket as the results library reads it.
#pragma once

#include "standins/simulator/Channel.h"
#include "standins/simulator/EngineRun.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace corvane::testing {

using namespace std::chrono_literals;

struct VectorInfo {
    std::size_t xIndex = 0;
    bool hasX = false;
    std::string physicalType;
    bool complex = false;
    std::size_t points = 0;
    std::string name;
};

class StandInFixture : public ::testing::Test {
protected:
    void TearDown() override { StopStandIn(); }

    // Builds the path of an installed program; RunProgram hands it to posix_spawn as is, without a
    // search of PATH, so it must stay a full path.
    static std::string Program(const std::string& name) { return CORVANE_STANDIN_SIM_DIR "/bin/" + name; }

    // Runs a program of the installation to its end; its exit status, with its standard output in output.
    static int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        // The argument strings are only borrowed, so arguments must outlive the spawn; the array
        // ends in the null pointer that execve expects.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int pipe[2];
        // O_CLOEXEC keeps both pipe ends out of the child; dup2 makes a new standard output
        // without that flag, so only the child's standard output writes into the pipe.
        if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // All output is read before waitpid, so a child that writes more than the pipe holds is
        // not left blocked while the parent waits for it.
        std::string text;
        char chunk[4096];
        for (ssize_t count; (count = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(count));
        ::close(pipe[0]);
        if (output) *output = text;
        int status = 0;
        // A failed spawn still gets here: the pipe is already at end of file, output is set to
        // empty, and the result is -1, as it is for a child that was ended by a signal.
        if (error != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Hands the script to the stand-in (started when needed) and, unless told not to, waits for its last
    // line.
    void RunScript(const std::vector<std::string>& lines, bool wait = true) {
        // The counter gives each script, and so each done marker, a name of its own, so the marker
        // of an earlier script can never end the wait for this one; cvcommand is given the base
        // name without ".cvscr".
        const std::string base = environment.Path() + "/script" + std::to_string(++scripts_);
        const std::string done = base + ".done";
        std::ofstream script(base + ".cvscr", std::ios::binary);
        for (const std::string& line : lines) script << line << "\r\n";
        // The done marker is written by the script's own last line, so it appears only once every
        // earlier line has been carried out.
        script << "Echo /file \"" << done << "\" done\r\n";
        script.close();
        ASSERT_EQ(RunProgram({Program("cvcommand"), "-launch", "Execute", base}), 0);
        if (wait) {
            // An ASSERT inside this helper leaves only the helper, not the calling test; the
            // message log is printed when the 60 s pass.
            ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(done); }, 60s)) << MessageLog();
        }
    }

    static std::string Quote(const std::string& path) { return "\"" + path + "\""; }

    std::string File(const std::string& name) const { return environment.Path() + "/" + name; }
    std::string WriteFile(const std::string& name, const std::string& text) const {
        // Overwrites any file of that name, and returns its full path.
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    static std::string ReadFile(const std::string& path) { return testing_support::ReadFileBytes(path); }
    static std::string MessageLog() { return ReadFile(standin::GetStandInPaths().messageLog); }

    static std::string Request(const std::string& request) {
        // An empty result becomes "no answer", so a missing reply shows in the failing comparison
        // instead of comparing equal to an empty string.
        return standin::SendRequest(standin::GetStandInPaths().socket, request).value_or("no answer");
    }
    // The lines of an "OK <n>" reply.
    static std::vector<std::string> ListReply(const std::string& request) {
        std::istringstream reply(Request(request));
        std::string line;
        std::getline(reply, line);
        EXPECT_TRUE(line.starts_with("OK ")) << request << ": " << line;
        std::vector<std::string> lines;
        while (std::getline(reply, line)) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> Groups() { return ListReply("Groups"); }
    static std::vector<VectorInfo> Vectors(const std::string& group) {
        std::vector<VectorInfo> vectors;
        for (const std::string& line : ListReply("Vectors " + group)) {
            std::istringstream fields(line);
            VectorInfo info;
            std::string hasX, complex;
            // Each line holds the x index, 0 or 1 for having an x vector, the physical type, 0 or
            // 1 for complex, and the point count; the name comes last and may hold spaces.
            fields >> info.xIndex >> hasX >> info.physicalType >> complex >> info.points;
            // Skips the single separator that comes before the name.
            fields.get();
            std::getline(fields, info.name);
            info.hasX = hasX == "1";
            info.complex = complex == "1";
            vectors.push_back(info);
        }
        return vectors;
    }
    // The values (complex: real and imaginary parts in turn).
    static std::vector<double> Data(const std::string& group, const std::string& vector) {
        // Group and vector are separated by a tab; the reply is one text header line followed by
        // the raw bytes of the doubles.
        const std::string reply = Request("Data " + group + "\t" + vector);
        const std::size_t header = reply.find('\n');
        EXPECT_TRUE(reply.starts_with("OK ")) << reply.substr(0, header);
        if (!reply.starts_with("OK ")) return {};
        // The number of values comes from the bytes after the header; for example, 808 bytes give
        // 101 doubles, and bytes left over that do not fill a double are dropped.
        std::vector<double> values((reply.size() - header - 1) / sizeof(double));
        std::memcpy(values.data(), reply.data() + header + 1, values.size() * sizeof(double));
        return values;
    }

    static int StandInId() {
        // A missing or unreadable pid file leaves id at 0.
        std::ifstream file(standin::GetStandInPaths().pid);
        int id = 0;
        file >> id;
        return id;
    }
    static bool Alive(int id) {
        std::error_code error;
        // The id counts only while its executable is named corvane, so a process that later reuses
        // the id is not taken for the simulator.
        return std::filesystem::exists("/proc/" + std::to_string(id) + "/exe", error) &&
               std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", error).filename() ==
                   "corvane";
    }
    // The processes the stand-in has started and that still run (its simulation engine).
    static std::vector<int> ChildrenOf(int id) {
        std::vector<int> children;
        std::error_code error;
        // Each thread of the process has its own list of children; all of them are gathered, and a
        // process that is gone gives an empty list because the error is caught.
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(id) + "/task", error)) {
            std::ifstream list(task.path() / "children");
            for (int child; list >> child;) children.push_back(child);
        }
        return children;
    }
    // Ends the stand-in this test started, by its id, and waits until it and its engine are gone.
    void StopStandIn() const {
        const int id = StandInId();
        // Nothing is done when no simulator was started, or it has already ended.
        if (id <= 0 || !Alive(id)) return;
        ::kill(id, SIGKILL);
        // Waits up to 5 s for the process to be gone.
        EXPECT_TRUE(Eventually([id] { return !Alive(id); }, 5s));
    }

    // The private directory that holds every file a test writes: netlists, scripts, markers and
    // results.
    PrivateEnvironment environment;

private:
    // Counts the scripts run so far; it only grows, which keeps script names unique.
    int scripts_ = 0;
};

// ngspice on the deck as it is, with the currents to compare saved.
inline standin::EngineOutcome Reference(const std::string& deck, const std::vector<std::string>& saves) {
    std::vector<std::string> lines;
    std::istringstream stream(deck);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Each name to compare is added to one ".save all" line.
    std::string save = ".save all";
    for (const std::string& name : saves) save += " " + name;
    // The deck must have at least one line: the save line goes just before its last line.
    lines.insert(lines.end() - 1, save);
    return standin::RunEngine(CORVANE_STANDIN_SIM_DIR "/bin/cvngspice", lines, "", {});
}

inline const standin::ResultVector* Find(const standin::ResultGroup& group, const std::string& name) {
    // Names are compared exactly; the first match is returned, and nullptr when there is none.
    for (const standin::ResultVector& vector : group.vectors)
        if (vector.name == name) return &vector;
    return nullptr;
}

} // namespace corvane::testing
