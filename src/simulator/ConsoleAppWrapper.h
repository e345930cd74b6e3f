// Starts a console program, optionally waits for it with a time-out and captures its output line by line.
#pragma once

#include "platform/Process.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

class TConsoleAppWrapper {
public:
    using TLineEvent = std::function<void(const std::string& line)>;
    using TIdleEvent = std::function<void()>;

    // Capture sets CaptureOutput, HideWindow and WaitForExit together.
    TConsoleAppWrapper(std::string executablePath, std::string arguments, std::string environment,
                       std::string workingDirectory, TLineEvent onNewLine, TLineEvent onLineUpdate,
                       bool capture, platform::ProcessGroup* jobObject, bool pumpMessages);
    TConsoleAppWrapper(const TConsoleAppWrapper&) = delete;
    TConsoleAppWrapper& operator=(const TConsoleAppWrapper&) = delete;
    ~TConsoleAppWrapper();

    // Exit code; 0 when the child is not waited for or a child of this object is running already, and
    // platform::kStillActive when the time-out struck (the child is then ended). Raises
    // platform::EPlatformError when the program cannot be started.
    std::int32_t Execute(int timeoutSeconds, bool resetTimeoutOnOutput, std::uint32_t creationFlags);
    void Kill();

    bool Running() const { return running_; }
    // Whether the last waited-for child was ended by the time-out.
    bool TimedOut() const { return timedOut_; }
    // Of the last child started, 0 before the first.
    int ProcessId() const { return processId_; }

    std::string ExecutablePath;
    std::string Arguments;
    // Entries NAME=value, each ended by a zero character, the block by a second one; empty: inherit.
    std::string Environment;
    std::string WorkingDirectory;
    TLineEvent OnNewLine;
    TLineEvent OnLineUpdate;
    bool CaptureOutput;
    bool HideWindow;
    platform::ProcessGroup* JobObject;
    bool PumpMessages;
    bool WaitForExit;
    // Called between the 100 ms waits for the child, after message processing; it may call Kill to stop the
    // wait (a caller's abort flag, set by a host message, takes effect this way).
    TIdleEvent OnIdle;

    static constexpr std::size_t kLineBufferSize = 257;

private:
    platform::ProcessOptions MakeOptions(std::uint32_t creationFlags) const;
    void ReadPipe();
    void AcceptByte(char byte);
    void FlushLine();
    void FinishOutput();
    void ProcessMessages() const;
    std::int32_t WaitAndCapture(int timeoutSeconds);

    std::optional<platform::Process> process_; // from start to the end of Execute
    bool running_ = false;
    int processId_ = 0;
    std::string lineBuffer_;
    std::string heldLine_;
    bool lineFeedSeen_ = true;
    bool resetTimeoutOnOutput_ = false;
    int sliceCount_ = 0;
    bool timedOut_ = false;
};

} // namespace corvane
