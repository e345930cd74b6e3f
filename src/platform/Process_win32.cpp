/*
 * Starts child processes with CreateProcessW, optionally sending their stdout and stderr into one
 * anonymous pipe, and can put them in a job object held by a ProcessGroup so the whole group can
 * be ended in one call. A Process owns the child's process handle and the read end of the pipe;
 * the caller polls ReadOutput, waits with WaitFor and then reads ExitCode. Handle closes each
 * kernel handle once, when its owner is destroyed. The file also searches a PATH-style list for a
 * program, reads environment variables and lists the processes whose token user SID matches this
 * process's own.
 */
#include "platform/CommandLine.h"
#include "platform/PlatformError.h"
#include "platform/Process.h"
#include "platform/Win32Text.h"

#include <algorithm>
#include <optional>
#include <tlhelp32.h>
#include <utility>

namespace corvane::platform {

namespace {

// Move-only owner of one Win32 handle. Both null and INVALID_HANDLE_VALUE count as empty, because
// CreateToolhelp32Snapshot reports failure with the latter while the other calls here use null.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // The source is taken by value and swapped, so this object's old handle moves into `other` and
    // is closed when `other` is destroyed. Because a move constructor is declared, only rvalues
    // can be assigned.
    Handle& operator=(Handle other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// Builds the block that CREATE_UNICODE_ENVIRONMENT expects: each "NAME=value" followed by a NUL,
// then one more NUL to end the list. For {"A=1", "B=2"} the result is A=1\0B=2\0\0.
std::wstring EnvironmentBlock(const std::vector<std::string>& entries) {
    std::wstring block;
    for (const std::string& entry : entries) block += Widen(entry) + L'\0';
    block += L'\0';
    if (entries.empty()) block += L'\0'; // an empty block still needs its two terminators
    return block;
}

} // namespace

struct ProcessGroup::Impl {
    // Null when creation fails; the ProcessGroup constructor checks for that and throws.
    Handle job{CreateJobObjectW(nullptr, nullptr)};
};

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {
    if (!impl_->job.Get()) ThrowLastSystemError("Cannot create job object");
}
ProcessGroup::~ProcessGroup() = default;

// Ends every process assigned to the job, each with exit code 0.
void ProcessGroup::Kill() {
    TerminateJobObject(impl_->job.Get(), 0);
}

struct Process::Impl {
    Handle process;
    DWORD id = 0;
    Handle output;
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

Process Process::Start(const ProcessOptions& options, ProcessGroup* group) {
    auto impl = std::make_unique<Impl>();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Holds our copy of the child's write end only until Start returns. Once it is closed, the
    // pipe is kept open by the child alone.
    Handle writeEnd;
    if (options.captureOutput) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readHandle = nullptr;
        HANDLE writeHandle = nullptr;
        if (!CreatePipe(&readHandle, &writeHandle, &inheritable, 0))
            ThrowLastSystemError("Cannot create pipe");
        impl->output = Handle(readHandle);
        writeEnd = Handle(writeHandle);
        // Only the child's end is inherited; our read end would otherwise keep the pipe open in the child.
        SetHandleInformation(readHandle, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        // STARTF_USESTDHANDLES takes all three handles, so stdin is set to this process's own
        // stdin.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeHandle;
        // stdout and stderr share the one pipe, so their output arrives interleaved in a single
        // stream.
        startup.hStdError = writeHandle;
    }
    if (options.hideWindow) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    // CreateProcessW may write into the command-line buffer, which is why it gets a mutable
    // wstring through data().
    std::wstring commandLine = Widen(BuildWindowsCommandLine(options.executable, options.arguments));
    DWORD flags = options.creationFlags;
    std::wstring environment;
    if (options.environment) {
        environment = EnvironmentBlock(*options.environment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    const std::wstring directory = Widen(options.workingDirectory);
    PROCESS_INFORMATION created{};
    // Because the executable is passed as lpApplicationName, no search path is applied to it.
    // bInheritHandles is TRUE so the child receives the pipe's write end.
    if (!CreateProcessW(Widen(options.executable).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        options.environment ? environment.data() : nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &created))
        ThrowLastSystemError("Cannot start " + options.executable);
    // The primary thread handle is never used, so it is closed at once and only the process handle
    // is kept.
    CloseHandle(created.hThread);
    impl->process = Handle(created.hProcess);
    impl->id = created.dwProcessId;
    // Puts the child in the group's job, so ProcessGroup::Kill ends it together with the others.
    if (group) AssignProcessToJobObject(group->GetImpl().job.Get(), created.hProcess);
    return Process(std::move(impl));
}

int Process::Id() const {
    return static_cast<int>(impl_->id);
}

// True only when the process has ended within the limit; a timeout or a failed wait gives false. A
// limit of 0 only polls.
bool Process::WaitFor(std::chrono::milliseconds limit) {
    return WaitForSingleObject(impl_->process.Get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// Returns kStillActive while the process runs, and also when the query itself fails, because the
// failure leaves the initial value in place.
int Process::ExitCode() {
    DWORD code = kStillActive;
    GetExitCodeProcess(impl_->process.Get(), &code);
    return static_cast<int>(code);
}

// Never blocks. PeekNamedPipe reports how many bytes are waiting, and ReadFile asks for at most
// that many. With size 4096 and 10 bytes waiting, 10 are read. Returns 0 when output is not
// captured, nothing is waiting, or the pipe cannot be read.
std::size_t Process::ReadOutput(char* buffer, std::size_t size) {
    DWORD available = 0;
    if (!impl_->output.Get() ||
        !PeekNamedPipe(impl_->output.Get(), nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return 0;
    DWORD count = 0;
    if (!ReadFile(impl_->output.Get(), buffer, static_cast<DWORD>(std::min<std::size_t>(size, available)),
                  &count, nullptr))
        return 0;
    return count;
}

// Waits after terminating, so that WaitFor and ExitCode already see the ended process when Kill
// returns.
void Process::Kill() {
    TerminateProcess(impl_->process.Get(), 0);
    WaitForSingleObject(impl_->process.Get(), INFINITE);
}

// A child whose handle is closed leaves nothing behind here.
void ReapDetachedProcesses(std::chrono::milliseconds) {}

// A name containing '\', '/' or ':' is returned unchanged. Otherwise each ';'-separated directory
// is tried in order, and empty entries are skipped. A name with a dot is tried only as written; a
// name without one is tried with ".exe", then ".com". For "git" in "C:\a;;C:\b\" the tries are
// C:\a\git.exe, C:\a\git.com, C:\b\git.exe and C:\b\git.com. If nothing matches, the name comes
// back unchanged.
std::string FindOnPath(std::string_view program, std::string_view searchPath) {
    if (program.empty() || program.find_first_of("\\/:") != std::string_view::npos)
        return std::string(program);
    const bool hasExtension = program.find('.') != std::string_view::npos;
    std::size_t start = 0;
    while (start < searchPath.size()) {
        std::size_t end = searchPath.find(';', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string directory(searchPath.substr(start, end - start));
        start = end + 1;
        if (directory.empty()) continue;
        if (directory.back() != '\\') directory += '\\';
        for (const char* extension : {"", ".exe", ".com"}) {
            // Lets the bare name through only when it has a dot, and the appended extensions only
            // when it has none.
            if (hasExtension != (*extension == '\0')) continue;
            const std::string candidate = directory + std::string(program) + extension;
            const DWORD attributes = GetFileAttributesW(Widen(candidate).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return candidate;
        }
    }
    return std::string(program);
}

// The first call returns the size including the terminating NUL. The second returns the length
// without it, so the resize drops the NUL.
std::optional<std::string> ReadEnvironmentVariable(std::string_view name) {
    const std::wstring wideName = Widen(name);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), length));
    return Narrow(value);
}

namespace {

// The user SID of a process's token, or none when the process cannot be asked (another user's, usually).
std::optional<std::vector<BYTE>> ProcessUser(HANDLE process) {
    HANDLE tokenHandle = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &tokenHandle)) return std::nullopt;
    Handle token(tokenHandle);
    DWORD size = 0;
    // This call is made only to learn the size the TokenUser data needs.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
        return std::nullopt;
    return user;
}

// Both vectors must hold TOKEN_USER data as ProcessUser returns it.
bool SameUser(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid);
}

} // namespace

// Processes that cannot be opened, or whose token cannot be read, are left out of the list without
// an error. Only failing to read this process's own user, or to take the snapshot, throws.
std::vector<RunningProcess> CurrentUserProcesses() {
    const std::optional<std::vector<BYTE>> us = ProcessUser(GetCurrentProcess());
    if (!us) ThrowLastSystemError("Cannot read this process's user");
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) ThrowLastSystemError("Cannot list processes");
    std::vector<RunningProcess> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        // PROCESS_QUERY_LIMITED_INFORMATION is all that OpenProcessToken needs here for a token
        // query.
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process.Get()) continue;
        const std::optional<std::vector<BYTE>> user = ProcessUser(process.Get());
        if (user && SameUser(*user, *us))
            processes.push_back({static_cast<int>(entry.th32ProcessID), Narrow(entry.szExeFile)});
    }
    return processes;
}

} // namespace corvane::platform
