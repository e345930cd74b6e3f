/*
 * Starts child processes with posix_spawn, optionally piping their output and placing them in a
 * shared process group. Each child is tracked through a Process whose Impl reaps it with waitpid
 * once and caches the exit code. Waiting sleeps on a process descriptor from pidfd_open where the
 * kernel gives one; otherwise it polls every 5 ms. Children whose Process is destroyed while still
 * running go into a locked list, which each Start sweeps and ReapDetachedProcesses empties. The
 * current user's processes are listed from /proc.
 */
#include "platform/PlatformError.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The inherited environment, passed to posix_spawn when ProcessOptions gives none.
extern char** environ;

namespace corvane::platform {

struct ProcessGroup::Impl {
    pid_t groupId = 0; // 0 until the first process makes the group
};

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {}
ProcessGroup::~ProcessGroup() = default;

void ProcessGroup::Kill() {
    // A negative pid sends the signal to every process in that group.
    if (impl_->groupId > 0) ::kill(-impl_->groupId, SIGKILL);
}

namespace {

// Children no longer tracked are reaped later, so a host that launches many tools collects no zombies.
std::mutex detachedLock;
// Guarded by detachedLock; filled by the Process destructor.
std::vector<pid_t> detachedChildren;

void ReapDetached() {
    std::lock_guard guard(detachedLock);
    // waitpid gives 0 while the child runs; a reaped pid and an error both remove the entry.
    std::erase_if(detachedChildren, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

void Detach(pid_t pid) {
    std::lock_guard guard(detachedLock);
    detachedChildren.push_back(pid);
}

// Owns one descriptor, closed on destruction, with -1 meaning none. Assignment takes its argument
// by value and swaps, so the old descriptor closes when the argument goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_ = -1;
};

// posix_spawn's attribute and file-action objects, freed on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The pointers point into texts, so texts must outlive the list and stay unchanged while it is
// used; the final null ends the list as exec expects.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Signal deaths follow the shell convention: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

} // namespace

struct Process::Impl {
    pid_t pid = -1;
    std::optional<int> exitCode; // set once reaped
    FileDescriptor output;
    // -1 where pidfd_open is missing or fails; WaitFor then polls instead.
    FileDescriptor pidFd;

    bool TryReap() {
        // Once a child is reaped its pid may belong to another process, so waitpid is never called
        // for it again.
        if (exitCode) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        exitCode = DecodeStatus(status);
        return true;
    }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
    // A moved-from Process has no Impl; a child still running is handed to the detached list to be
    // reaped later.
    if (impl_ && !impl_->TryReap()) Detach(impl_->pid);
}

Process Process::Start(const ProcessOptions& options, ProcessGroup* group) {
    // Each start collects children detached earlier that have ended since.
    ReapDetached();
    auto impl = std::make_unique<Impl>();
    SpawnSetup setup;
    FileDescriptor writeEnd; // closed here once the child holds its copy
    if (options.captureOutput) {
        int ends[2];
        // O_CLOEXEC keeps both ends out of the child except the copies dup2 makes. writeEnd closes
        // the parent's write end on return, so the read end sees end of file once the child and
        // whatever inherited its copies have closed them.
        if (::pipe2(ends, O_CLOEXEC) != 0) ThrowLastSystemError("Cannot create pipe");
        // The read end is kept and made non-blocking, so ReadOutput returns at once when nothing
        // is waiting.
        impl->output = FileDescriptor(ends[0]);
        writeEnd = FileDescriptor(ends[1]);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDERR_FILENO);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
    if (group) {
        // With groupId 0, setpgroup makes the child the leader of a new group named by its own
        // pid, which is recorded below.
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&setup.attributes, group->GetImpl().groupId);
    }

    std::vector<std::string> argumentTexts{options.executable};
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = PointerList(argumentTexts);
    // Copied because PointerList needs mutable strings; the list is used only when an environment
    // was given.
    std::vector<std::string> environmentTexts = options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = PointerList(environmentTexts);

    int error = ::posix_spawn(&impl->pid, options.executable.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), options.environment ? envp.data() : environ);
    // Joining a group that no longer exists fails with EPERM.
    if (error == EPERM && group && group->GetImpl().groupId != 0) {
        // Every member of the group has ended, so the group is gone: the new process starts a fresh one.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        group->GetImpl().groupId = 0;
        error = ::posix_spawn(&impl->pid, options.executable.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), options.environment ? envp.data() : environ);
    }
    // posix_spawn returns its error code instead of setting errno.
    if (error != 0) ThrowSystemError("Cannot start " + options.executable, error);
    if (group && group->GetImpl().groupId == 0) group->GetImpl().groupId = impl->pid;
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, which lets WaitFor sleep in poll.
    impl->pidFd = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, impl->pid, 0)));
#endif
    return Process(std::move(impl));
}

int Process::Id() const {
    return impl_->pid;
}

bool Process::WaitFor(std::chrono::milliseconds limit) {
    if (impl_->TryReap()) return true;
    if (impl_->pidFd.Get() >= 0) {
        // poll's result is not needed, because TryReap decides whether the process ended.
        pollfd ready{impl_->pidFd.Get(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(limit.count()));
        return impl_->TryReap();
    }
    // Kernels without process descriptors: look every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (impl_->TryReap()) return true;
    }
    return false;
}

int Process::ExitCode() {
    return impl_->TryReap() ? *impl_->exitCode : kStillActive;
}

std::size_t Process::ReadOutput(char* buffer, std::size_t size) {
    if (impl_->output.Get() < 0) return 0;
    const ssize_t count = ::read(impl_->output.Get(), buffer, size);
    // No data yet, end of output and a read error all give 0.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void Process::Kill() {
    if (impl_->TryReap()) return;
    ::kill(impl_->pid, SIGKILL);
    // A blocking wait, restarted after signal interruptions, so the pid is reaped before Kill
    // returns.
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    impl_->exitCode = 0; // as a terminated process reports on Windows
}

void ReapDetachedProcesses(std::chrono::milliseconds limit) {
    // The lock is held throughout, and one deadline covers all children rather than each child
    // separately.
    std::lock_guard guard(detachedLock);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto ended = [](pid_t pid) {
        pid_t result = 0;
        do {
            result = ::waitpid(pid, nullptr, WNOHANG);
        } while (result < 0 && errno == EINTR);
        // An error, for a pid that is no longer our child, counts as ended as well.
        return result != 0;
    };
    for (const pid_t pid : detachedChildren) {
        while (!ended(pid)) {
            // After the deadline, each child still running is killed and reaped without any
            // further wait.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    detachedChildren.clear();
}

std::string FindOnPath(std::string_view program, std::string_view searchPath) {
    // A name with a slash is a path and is not searched.
    if (program.empty() || program.find('/') != std::string_view::npos) return std::string(program);
    std::size_t start = 0;
    // The <= lets an entry after a trailing colon be tried: "/usr/bin:" tries /usr/bin and then
    // the current directory, and an empty searchPath tries only the current directory.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string directory(searchPath.substr(start, end - start));
        // An empty entry means the current directory.
        std::string candidate =
            (directory.empty() ? std::string(".") : directory) + "/" + std::string(program);
        struct stat info {};
        // stat follows links, so a link to an executable regular file is accepted.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string(program);
}

std::optional<std::string> ReadEnvironmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

// The effective uid of a live process from its status file; none for zombies (gone already as far as anyone
// watching is concerned) and for processes that ended meanwhile.
std::optional<uid_t> LiveProcessOwner(const std::string& procEntry) {
    // Reads at most 4095 bytes, keeping one byte for the terminator that strstr needs.
    FileDescriptor status(::open((procEntry + "/status").c_str(), O_RDONLY | O_CLOEXEC));
    if (status.Get() < 0) return std::nullopt;
    char text[4096];
    const ssize_t count = ::read(status.Get(), text, sizeof text - 1);
    if (count <= 0) return std::nullopt;
    text[count] = '\0';
    const char* state = std::strstr(text, "\nState:\t");
    const char* uids = std::strstr(text, "\nUid:\t");
    // state[8] is the first character after "\nState:\t", the state letter; Z marks a zombie.
    if (!state || !uids || state[8] == 'Z') return std::nullopt;
    unsigned long real = 0;
    unsigned long effective = 0;
    // The Uid line lists the real uid and then the effective uid; the effective one is kept.
    if (std::sscanf(uids + 6, "%lu %lu", &real, &effective) != 2) return std::nullopt;
    return static_cast<uid_t>(effective);
}

std::string ExecutableName(const std::string& procEntry) {
    char target[4096];
    // readlink adds no terminator, so the returned length bounds the text.
    const ssize_t length = ::readlink((procEntry + "/exe").c_str(), target, sizeof target);
    if (length <= 0) return {}; // kernel threads have no program
    std::string path(target, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    // The link ends in " (deleted)" when the executable file was removed after the process
    // started.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, keeping the whole text.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

std::vector<RunningProcess> CurrentUserProcesses() {
    std::vector<RunningProcess> processes;
    // closedir runs when the listing is done, on every way out.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) ThrowLastSystemError("Cannot list processes");
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string_view id = entry->d_name;
        // Only the numeric entries of /proc are processes.
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string procEntry = "/proc/" + std::string(id);
        // A nullopt owner, for zombies and vanished processes, never equals user, so those entries
        // are skipped.
        if (LiveProcessOwner(procEntry) != user) continue;
        std::string name = ExecutableName(procEntry);
        // Processes without an executable name, such as kernel threads, are left out.
        if (!name.empty()) processes.push_back({std::atoi(entry->d_name), std::move(name)});
    }
    return processes;
}

} // namespace corvane::platform
