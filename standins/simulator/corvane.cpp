// Stand-in for the simulator program: one long-running process per user that executes the scripts handed to
// it by cvcommand, one at a time, in the order they arrive, and answers the results library's requests.
#include "standins/simulator/Channel.h"
#include "standins/simulator/EngineRun.h"
#include "standins/simulator/SafeFiles.h"
#include "standins/simulator/ScriptInterpreter.h"
#include "standins/simulator/SimulationCommands.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvane::standin {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// Scripts wait here for the one thread that executes them. The simulator is busy from the moment a script
// arrives until the last waiting one has ended; an abort that comes while it is idle is forgotten, so that it
// cannot stop the next simulation.
class ScriptQueue {
public:
    explicit ScriptQueue(SimulationControl& control) : control_(control) {}

    void Push(std::string path) {
        {
            std::lock_guard guard(lock_);
            paths_.push_back(std::move(path));
            busy_ = true;
        }
        ready_.notify_one();
    }
    std::string Pop() {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [this] { return !paths_.empty(); });
        std::string path = std::move(paths_.front());
        paths_.pop_front();
        return path;
    }
    void Done() {
        std::lock_guard guard(lock_);
        if (!paths_.empty()) return;
        busy_ = false;
        control_.abortCorvane = false;
        control_.abortQuellin = false;
    }
    // Sets the flag unless nothing runs or waits.
    void Abort(std::atomic<bool>& flag) {
        std::lock_guard guard(lock_);
        if (busy_) flag = true;
    }

private:
    SimulationControl& control_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> paths_;
    bool busy_ = false;
};

struct Simulator {
    explicit Simulator(const StandInPaths& paths) : messages(paths.messageLog), queue(control) {
        state.installation = OwnProgramDirectory() + "/..";
        state.engineProgram = EngineProgramPath();
        state.progressFile = paths.progress;
    }

    MessageWindow messages;
    SimulationControl control;
    ScriptQueue queue;
    SimulatorState state;

    // One request: "Execute <script path>", "Abort", "AbortQuellin", or a results request. The whole reply.
    std::string Handle(std::string_view request) {
        const std::size_t blank = request.find(' ');
        const std::string_view word = request.substr(0, blank);
        if (word == "Groups" || word == "Vectors" || word == "Data") return state.results.Answer(request);
        if (EqualsNoCase(word, "Execute") && blank != std::string_view::npos) {
            std::string path(request.substr(blank + 1));
            if (!path.ends_with(kScriptSuffix)) path += kScriptSuffix;
            queue.Push(std::move(path));
        } else if (EqualsNoCase(word, "Abort")) {
            queue.Abort(control.abortCorvane);
            messages.Add("Abort requested");
        } else if (EqualsNoCase(word, "AbortQuellin")) {
            queue.Abort(control.abortQuellin);
            messages.Add("Quellin abort requested");
        } else {
            return "Unknown request: " + std::string(request) + "\n";
        }
        return std::string(kReplyOk) + "\n";
    }
};

std::string ReadRequest(int connection) {
    timeval limit{2, 0}; // a client that sends nothing must not hold up the others
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string request;
    char byte;
    while (request.size() < 65536 && ::recv(connection, &byte, 1, 0) == 1 && byte != '\n') request += byte;
    return request;
}

void SendReply(int connection, std::string_view reply) {
    while (!reply.empty()) {
        const ssize_t sent = ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (sent <= 0) return; // the client went away or stopped reading
        reply.remove_prefix(static_cast<std::size_t>(sent));
    }
}

int Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str()); // left by a simulator that was killed; we hold the lock, so it is no one's
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0)
        return -1;
    return fd;
}

// The lock decides which simulator runs, so a lock file that is ours is kept (unlinking it would let a second
// simulator take a lock of its own); anything else under its name is removed and the file made afresh.
int TakeLock(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
                        (info.st_mode & 077) != 0)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            ::unlink(path.c_str());
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
    }
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

int Main() {
    ::umask(077); // the socket and every file of ours: for this user only
    const StandInPaths paths = GetStandInPaths();
    if (TakeLock(paths.lock) < 0) {
        std::cerr << "corvane: already running\n";
        return 1;
    }
    const int listener = Listen(paths.socket);
    if (listener < 0) {
        std::cerr << "corvane: cannot listen on " << paths.socket << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    const ino_t socketInode = InodeOf(paths.socket);
    WriteFreshFile(paths.pid, std::to_string(::getpid()) + "\n");
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);

    static Simulator simulator(paths);
    std::thread([] {
        ScriptInterpreter interpreter(simulator.messages, simulator.control);
        RegisterCoreCommands(interpreter);
        RegisterSimulationCommands(interpreter, simulator.state);
        while (true) {
            interpreter.RunFile(simulator.queue.Pop());
            simulator.queue.Done();
        }
    }).detach();

    while (!stopRequested) {
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            // Our socket removed or replaced (its directory cleaned away): no one can reach us any more.
            if (InodeOf(paths.socket) != socketInode) break;
            continue;
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        SendReply(connection, simulator.Handle(ReadRequest(connection)));
        ::close(connection);
    }
    if (InodeOf(paths.socket) == socketInode) {
        for (const std::string* path :
             {&paths.socket, &paths.pid, &paths.lock, &paths.messageLog, &paths.progress})
            ::unlink(path->c_str());
    }
    // The script thread may be in the middle of a script; it ends with the process, and a running simulation
    // engine with it (it asked for SIGKILL when its parent goes).
    std::_Exit(0);
}

} // namespace
} // namespace corvane::standin

int main() {
    try {
        return corvane::standin::Main();
    } catch (const std::exception& error) {
        std::cerr << "corvane: " << error.what() << '\n';
        return 1;
    }
}
