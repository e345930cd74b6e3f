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
    std::string progress; // "<analysis> <percent>" while a simulation runs, for people's tools
};

// All inside the private temporary directory (created when missing).
StandInPaths GetStandInPaths();

inline constexpr char kReplyOk[] = "OK";

// The folder of the running program (its bin folder); its parent is the installation.
std::string OwnProgramDirectory();

// A simulator that takes no request or sends no byte for this long counts as not answering.
inline constexpr int kRequestTimeoutSeconds = 5;

// Sends one request line and gives the whole answer as it came (results data are binary); none when no
// simulator listens or the one that listens does not answer in time (connected tells which).
std::optional<std::string> SendRequest(const std::string& socketPath, const std::string& request,
                                       bool* connected = nullptr);

} // namespace corvane::standin
