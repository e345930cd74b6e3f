// Stand-in for the simulator's command-line tool: hands one request to the running corvane, starting it in
// the background when none runs, and returns at once.
//   cvcommand [-launch | -immediate] Execute PATH     run the script PATH.cvscr
//   cvcommand [-launch | -immediate] Abort | AbortQuellin
//   cvcommand -list-groups                            print the result groups of the running corvane
#include "standins/simulator/Channel.h"
#include "standins/simulator/ScriptInterpreter.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane::standin {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

// corvane from beside this program, in a session of its own and detached from our standard streams.
bool StartSimulator() {
    const std::string program = OwnProgramDirectory() + "/corvane";
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Nothing of our caller's (such as the pipe it reads our output from) may stay open in the simulator.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
}

int Usage() {
    std::cerr << "usage: cvcommand [-launch | -immediate] Execute PATH | Abort | AbortQuellin\n";
    return 2;
}

// The reply's lines after "OK <n>"; none for an error reply.
std::optional<std::vector<std::string>> ListReply(const std::string& socket, const std::string& request) {
    const std::optional<std::string> reply = SendRequest(socket, request);
    if (!reply || !reply->starts_with("OK ")) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream stream(*reply);
    std::string line;
    std::getline(stream, line);
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// For people and tests: every group with its vectors, their types and point counts.
int ListGroups() {
    const std::string socket = GetStandInPaths().socket;
    const std::optional<std::vector<std::string>> groups = ListReply(socket, "Groups");
    if (!groups) {
        std::cerr << "cvcommand: Corvane is not running\n";
        return 1;
    }
    for (const std::string& group : *groups) {
        std::cout << group << '\n';
        const std::vector<std::string> vectors =
            ListReply(socket, "Vectors " + group).value_or(std::vector<std::string>{});
        for (const std::string& vector : vectors) {
            std::istringstream fields(vector);
            std::string xIndex, hasX, physicalType, dataType, points, name;
            std::getline(fields, xIndex, '\t');
            std::getline(fields, hasX, '\t');
            std::getline(fields, physicalType, '\t');
            std::getline(fields, dataType, '\t');
            std::getline(fields, points, '\t');
            std::getline(fields, name);
            std::cout << "  " << name << '\t' << physicalType << '\t'
                      << (dataType == "1" ? "complex" : "real") << '\t' << points << " points";
            if (hasX == "1" && std::stoul(xIndex) < vectors.size())
                std::cout << "\tx: "
                          << vectors[std::stoul(xIndex)].substr(vectors[std::stoul(xIndex)].rfind('\t') + 1);
            std::cout << '\n';
        }
    }
    return 0;
}

int Main(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "-list-groups") return ListGroups();
    std::size_t next = 0;
    if (next < arguments.size() && (arguments[next] == "-launch" || arguments[next] == "-immediate")) ++next;
    if (next == arguments.size()) return Usage();
    const std::string& word = arguments[next];
    std::string request;
    bool launch = false;
    if (EqualsNoCase(word, "Execute") && next + 2 == arguments.size()) {
        std::string path = arguments[next + 1];
        if (!path.starts_with('/')) {
            char directory[4096];
            if (::getcwd(directory, sizeof directory)) path = std::string(directory) + "/" + path;
        }
        request = "Execute " + path;
        launch = true;
    } else if ((EqualsNoCase(word, "Abort") || EqualsNoCase(word, "AbortQuellin")) &&
               next + 1 == arguments.size()) {
        request = word;
    } else {
        return Usage();
    }

    const StandInPaths paths = GetStandInPaths();
    bool connected = false;
    std::optional<std::string> reply = SendRequest(paths.socket, request, &connected);
    if (!reply && !connected && launch && StartSimulator()) {
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (!reply && !connected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reply = SendRequest(paths.socket, request, &connected);
        }
    }
    if (!reply && connected) {
        // Stopped or hung: nothing to wait for, and nothing to start in its place.
        std::cerr << "cvcommand: Corvane does not answer\n";
        return 1;
    }
    if (!reply) {
        // Nothing runs, so there is nothing to abort.
        if (!launch) return 0;
        std::cerr << "cvcommand: Corvane is not running and could not be started\n";
        return 1;
    }
    if (*reply != std::string(kReplyOk) + "\n") {
        std::cerr << "cvcommand: " << *reply;
        return 1;
    }
    return 0;
}

} // namespace
} // namespace corvane::standin

int main(int argc, char** argv) {
    // A tool for a caller that waits for it: it never outlives that caller.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
        return corvane::standin::Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "cvcommand: " << error.what() << '\n';
        return 1;
    }
}
