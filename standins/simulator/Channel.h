// The hand-over between cvcommand and the running corvane: a Unix socket in the user's private temporary
// directory, one request line per connection, answered by one line.
#pragma once

#include <optional>
#include <string>

namespace corvane::standin {

struct StandInPaths {
    std::string socket;
    std::string lock;
    std::string pid;
    std::string messageLog;
};

// All inside the private temporary directory (created when missing).
StandInPaths GetStandInPaths();

inline constexpr char kReplyOk[] = "OK";

// Sends one request line and gives the answer line; none when no simulator listens.
std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request);

} // namespace corvane::standin
