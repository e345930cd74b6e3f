#include "standins/simulator/Channel.h"

#include "platform/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::standin {

StandInPaths GetStandInPaths() {
    const std::string directory = platform::PrivateTempDirectory() + "/";
    return {directory + "corvane-standin.sock", directory + "corvane-standin.lock",
            directory + "corvane-standin.pid", directory + "corvane-messages.log",
            directory + "corvane-progress.txt"};
}

std::string OwnProgramDirectory() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request,
                                       bool* connected) {
    if (connected) *connected = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // A stopped simulator still takes connections into its backlog: every step has a limit, the connection
    // too (a full backlog makes it wait).
    const timeval limit{kRequestTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::optional<std::string> reply;
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // A backlog still full when the time is up: someone listens, but takes nothing.
    if (connected) *connected = reached || errno == EAGAIN;
    if (reached) {
        const std::string line = request + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            // Received straight into the answer in large steps: a data reply runs to megabytes.
            constexpr std::size_t kStep = 1 << 16;
            std::string answer;
            std::size_t used = 0;
            ssize_t count = 0;
            while (true) {
                if (answer.size() < used + kStep) answer.resize(std::max(2 * answer.size(), used + kStep));
                count = ::recv(fd, answer.data() + used, answer.size() - used, 0);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break;
                used += static_cast<std::size_t>(count);
            }
            answer.resize(used);
            if (count == 0) reply = std::move(answer); // else cut short: no answer at all
        }
    }
    ::close(fd);
    return reply;
}

} // namespace corvane::standin
