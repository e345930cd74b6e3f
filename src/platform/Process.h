// Child processes started from an argument vector, never through a shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Exit code of a process that has not ended; the Windows value, so both platforms report the same.
inline constexpr int kStillActive = 259;

struct ProcessOptions {
    std::string executable;                              // full path: started as given, never looked up
    std::vector<std::string> arguments;                  // after the program name
    std::string workingDirectory;                        // empty: the caller's
    std::optional<std::vector<std::string>> environment; // NAME=value entries; none: inherit
    bool captureOutput = false;                          // standard output and error into one pipe
    bool hideWindow = false;
    std::uint32_t creationFlags = 0; // Windows process creation flags; no meaning elsewhere
};

// All processes put into it end together: a job object on Windows, a process group on POSIX.
class ProcessGroup {
public:
    ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;
    ~ProcessGroup();
    void Kill();

    struct Impl;
    Impl& GetImpl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class Process {
public:
    // Raises EPlatformError with the system's message when the process cannot be created.
    static Process Start(const ProcessOptions& options, ProcessGroup* group = nullptr);
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    // Stops tracking; a child still running goes on.
    ~Process();

    int Id() const;
    // True once the process has ended; waits at most the limit.
    bool WaitFor(std::chrono::milliseconds limit);
    // kStillActive while the process runs.
    int ExitCode();
    // Captured output available now, at most size bytes, without blocking; 0 when there is none.
    std::size_t ReadOutput(char* buffer, std::size_t size);
    // Ends the process (exit code 0 on Windows) and waits until it is gone.
    void Kill();

private:
    struct Impl;
    explicit Process(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Waits up to limit for the children that are no longer tracked (a tool left running by its caller) and ends
// by their id those still running then, so that none is left unreaped when the code tracking them is
// unloaded.
void ReapDetachedProcesses(std::chrono::milliseconds limit);

// The program found along a search path (the platform's PATH syntax), or the name unchanged when it holds a
// directory part or is found nowhere.
std::string FindOnPath(std::string_view program, std::string_view searchPath);

std::optional<std::string> ReadEnvironmentVariable(std::string_view name);

struct RunningProcess {
    int id;
    std::string name; // executable file name, without directory
};

// The running processes of the current user only (POSIX: its effective uid; Windows: its user SID): another
// user's program of the same name says nothing about ours.
std::vector<RunningProcess> CurrentUserProcesses();

} // namespace corvane::platform
