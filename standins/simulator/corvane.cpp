// Stand-in for the simulator program: one long-running process per user that executes the scripts handed to
// it by cvcommand, one at a time, in the order they arrive.
#include "standins/simulator/Channel.h"
#include "standins/simulator/ScriptInterpreter.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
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

// Scripts wait here for the one thread that executes them.
class ScriptQueue {
public:
    void Push(std::string path) {
        {
            std::lock_guard guard(lock_);
            paths_.push_back(std::move(path));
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

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> paths_;
};

struct Simulator {
    MessageWindow messages;
    SimulationControl control;
    ScriptQueue queue;

    // One request line: "Execute <script path>", "Abort" or "AbortQuellin".
    std::string Handle(std::string_view request) {
        const std::size_t blank = request.find(' ');
        const std::string_view word = request.substr(0, blank);
        if (EqualsNoCase(word, "Execute") && blank != std::string_view::npos) {
            std::string path(request.substr(blank + 1));
            if (!path.ends_with(".cvscr")) path += ".cvscr";
            queue.Push(std::move(path));
        } else if (EqualsNoCase(word, "Abort")) {
            control.abortCorvane = true;
            messages.Add("Abort requested");
        } else if (EqualsNoCase(word, "AbortQuellin")) {
            control.abortQuellin = true;
            messages.Add("Quellin abort requested");
        } else {
            return "Unknown request: " + std::string(request);
        }
        return kReplyOk;
    }
};

std::string ReadRequest(int connection) {
    timeval limit{2, 0}; // a client that sends nothing must not hold up the others
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request;
    char byte;
    while (request.size() < 65536 && ::recv(connection, &byte, 1, 0) == 1 && byte != '\n') request += byte;
    return request;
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

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

int Main() {
    const StandInPaths paths = GetStandInPaths();
    const int lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "corvane: already running\n";
        return 1;
    }
    const int listener = Listen(paths.socket);
    if (listener < 0) {
        std::cerr << "corvane: cannot listen on " << paths.socket << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    const ino_t socketInode = InodeOf(paths.socket);
    std::ofstream(paths.pid) << ::getpid() << '\n';
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);

    static Simulator simulator{MessageWindow(paths.messageLog), {}, {}};
    std::thread([] {
        ScriptInterpreter interpreter(simulator.messages, simulator.control);
        RegisterCoreCommands(interpreter);
        while (true) interpreter.RunFile(simulator.queue.Pop());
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
        const std::string reply = simulator.Handle(ReadRequest(connection)) + "\n";
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
    if (InodeOf(paths.socket) == socketInode) {
        ::unlink(paths.socket.c_str());
        ::unlink(paths.pid.c_str());
    }
    // The script thread may be in the middle of a script; it ends with the process.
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
