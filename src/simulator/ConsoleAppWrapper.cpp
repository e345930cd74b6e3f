/*
 * Runs a console program and, when it is waited for, turns its piped output into line events.
 * Execute builds the process options, with the program found along the child's own PATH, and
 * starts the child. WaitAndCapture then polls the child in 100 ms slices and drains the pipe on
 * each slice. Bytes pass through AcceptByte into a line buffer, and FlushLine hands each finished
 * line to OnNewLine or OnLineUpdate, joining any held line to the line after it. The process
 * handle and running_ exist only while Execute runs, so Kill acts only from inside the wait, for
 * example from OnIdle.
 */
#include "simulator/ConsoleAppWrapper.h"

#include "platform/CommandLine.h"
#include "platform/UserInterface.h"
#include "support/Text.h"

#include <chrono>
#include <thread>

namespace corvane {
namespace {

constexpr std::string_view kHeldSuffix = "file Not found";
constexpr std::string_view kHeldPrefix = "File:";

// Splits a block of NUL-ended NAME=value entries and stops at the empty entry that ends the block,
// or at its end. For example, "A=1\0B=2\0\0" gives {"A=1", "B=2"}, and an empty block gives no
// entries.
std::vector<std::string> SplitEnvironmentBlock(std::string_view block) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < block.size() && block[start] != '\0') {
        std::size_t end = block.find('\0', start);
        if (end == std::string_view::npos) end = block.size();
        entries.emplace_back(block.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// "PATH=" exactly, without regard to case: a prefix test on "PATH" alone would also take PATHEXT.
std::optional<std::string> FindSearchPath(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (entry.size() >= 5 && entry[4] == '=' && StartsWithText(entry, "PATH")) return entry.substr(5);
    }
    return std::nullopt;
}

// Strips spaces only, not tabs; empty or all-space text gives an empty string.
std::string Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Removes one pair of enclosing double quotes so that a quoted program path can be searched for; a
// lone quote character is kept as it is.
std::string Unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

TConsoleAppWrapper::TConsoleAppWrapper(std::string executablePath, std::string arguments,
                                       std::string environment, std::string workingDirectory,
                                       TLineEvent onNewLine, TLineEvent onLineUpdate, bool capture,
                                       platform::ProcessGroup* jobObject, bool pumpMessages)
    : ExecutablePath(std::move(executablePath)), Arguments(std::move(arguments)),
      Environment(std::move(environment)), WorkingDirectory(std::move(workingDirectory)),
      OnNewLine(std::move(onNewLine)), OnLineUpdate(std::move(onLineUpdate)), CaptureOutput(capture),
      HideWindow(capture), JobObject(jobObject), PumpMessages(pumpMessages), WaitForExit(capture) {}

// Ends a child that is still running, which can only be the case while Execute is on the stack.
TConsoleAppWrapper::~TConsoleAppWrapper() {
    Kill();
}

platform::ProcessOptions TConsoleAppWrapper::MakeOptions(std::uint32_t creationFlags) const {
    platform::ProcessOptions options;
    // Split even when Environment is empty: the empty list then holds no PATH, so the search falls
    // back to this process's PATH, and then to none.
    std::vector<std::string> environment = SplitEnvironmentBlock(Environment);
    // The program is looked up along the child's path, without touching this process's environment.
    const std::string searchPath =
        FindSearchPath(environment).value_or(platform::ReadEnvironmentVariable("PATH").value_or(""));
    options.executable = platform::FindOnPath(Unquote(ExecutablePath), searchPath);
    options.arguments = platform::SplitWindowsArguments(Arguments);
    options.workingDirectory = WorkingDirectory;
    // Left unset for an empty block, so the child inherits this process's environment.
    if (!Environment.empty()) options.environment = std::move(environment);
    options.captureOutput = CaptureOutput;
    options.hideWindow = HideWindow;
    options.creationFlags = creationFlags;
    return options;
}

std::int32_t TConsoleAppWrapper::Execute(int timeoutSeconds, bool resetTimeoutOnOutput,
                                         std::uint32_t creationFlags) {
    // A second call while a child is running, for instance from a callback, returns 0 and starts
    // nothing.
    if (running_) return 0;
    resetTimeoutOnOutput_ = resetTimeoutOnOutput;
    timedOut_ = false;
    // Start raises on failure before running_ is set, so a failed start leaves the object idle.
    process_ = platform::Process::Start(MakeOptions(creationFlags), JobObject);
    processId_ = process_->Id();
    running_ = true;
    // Clears the handle and running_ on every way out, including an exception, so Running() is
    // false once Execute is done and a later Kill does nothing.
    struct Untrack {
        TConsoleAppWrapper& self;
        ~Untrack() {
            self.process_.reset();
            self.running_ = false;
        }
    } untrack{*this};
    return WaitForExit ? WaitAndCapture(timeoutSeconds) : 0;
}

std::int32_t TConsoleAppWrapper::WaitAndCapture(int timeoutSeconds) {
    sliceCount_ = 0;
    while (!process_->WaitFor(std::chrono::milliseconds(100))) {
        ProcessMessages();
        if (OnIdle) OnIdle();
        ReadPipe();
        ++sliceCount_;
        // Counts 100 ms slices against the limit. With 10 seconds the wait stops on the 101st
        // slice, when 10100 exceeds 10000; with 0 it stops after the first slice. The 64-bit
        // products keep large limits from overflowing.
        if (static_cast<long long>(sliceCount_) * 100 > static_cast<long long>(timeoutSeconds) * 1000) {
            timedOut_ = true;
            break;
        }
    }
    // Drains any output written between the last slice and the child's exit.
    ReadPipe();
    // Read before a timed-out child is killed, so a time-out returns the code of a process that is
    // still running.
    const std::int32_t exitCode = process_->ExitCode();
    FinishOutput();
    if (timedOut_) process_->Kill();
    return exitCode;
}

void TConsoleAppWrapper::Kill() {
    if (!running_) return;
    // With a process group the whole group is ended, not only this child; clearing running_ makes
    // a second call do nothing.
    if (JobObject) {
        JobObject->Kill();
    } else {
        process_->Kill();
    }
    running_ = false;
}

void TConsoleAppWrapper::ReadPipe() {
    char chunk[kLineBufferSize];
    while (std::size_t count = process_->ReadOutput(chunk, sizeof chunk))
        for (std::size_t i = 0; i < count; ++i) AcceptByte(chunk[i]);
}

// Line endings decide the event. For "50%\r60%\r\n" at the start, "50%" goes to OnNewLine because
// lineFeedSeen_ starts true, and "60%" goes to OnLineUpdate because no line feed came before it.
// The final line feed only marks the next line as a new one.
void TConsoleAppWrapper::AcceptByte(char byte) {
    switch (byte) {
    case '\n':
        // A line feed right after text (no carriage return, as POSIX programs write) ends that line too;
        // after CR LF the buffer is empty and the line feed only marks the next line as a new one.
        if (!lineBuffer_.empty()) {
            lineFeedSeen_ = true;
            FlushLine();
        }
        lineFeedSeen_ = true;
        return;
    case '\r':
        FlushLine();
        return;
    default:
        lineBuffer_ += byte;
        // A run of 257 bytes with no ending is delivered as a new line, and the following bytes
        // start a fresh buffer.
        if (lineBuffer_.size() == kLineBufferSize) {
            lineFeedSeen_ = true;
            FlushLine();
        }
    }
}

void TConsoleAppWrapper::FlushLine() {
    // Each flushed line restarts the time-out when this was asked for, so the limit counts from
    // the last output rather than from the start.
    if (resetTimeoutOnOutput_) sliceCount_ = 0;
    std::string line = std::move(lineBuffer_);
    // A moved-from string has an unspecified value; clear leaves the buffer empty for the next
    // bytes.
    lineBuffer_.clear();
    // A line that ends in kHeldSuffix or starts with kHeldPrefix is kept back and prefixed to the
    // next line as "held: next", with the next line's spaces trimmed. A second held line replaces
    // the first.
    if (line.ends_with(kHeldSuffix) || line.starts_with(kHeldPrefix)) {
        heldLine_ = std::move(line);
        return;
    }
    if (!heldLine_.empty()) {
        line = heldLine_ + ": " + Trim(line);
        heldLine_.clear();
    }
    if (lineFeedSeen_) {
        lineFeedSeen_ = false;
        if (OnNewLine) OnNewLine(line);
    } else if (OnLineUpdate) {
        OnLineUpdate(line);
    }
    ProcessMessages();
}

void TConsoleAppWrapper::FinishOutput() {
    // A last line with no ending is still delivered, and the current line-feed state chooses its
    // event.
    if (!lineBuffer_.empty()) FlushLine();
    // A held line that nothing followed is still output: give it on its own rather than lose it.
    if (!heldLine_.empty()) {
        std::string line = std::move(heldLine_);
        heldLine_.clear();
        lineFeedSeen_ = false;
        if (OnNewLine) OnNewLine(line);
    }
}

void TConsoleAppWrapper::ProcessMessages() const {
    // Either handles the host's pending messages or only yields the thread.
    if (PumpMessages) {
        platform::ProcessPendingMessages();
    } else {
        std::this_thread::yield();
    }
}

} // namespace corvane
