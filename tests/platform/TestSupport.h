// Shared by the process tests: a private scratch directory and environment variables set for one test.
#pragma once

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#endif

namespace corvane::testing {

inline void SetVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

// Sets a variable for the lifetime of the object and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), old_(platform::ReadEnvironmentVariable(name_)) {
        SetVariable(name_, value);
    }
    ~ScopedVariable() { SetVariable(name_, old_); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh directory below the system's temporary directory, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
        const auto id = GetCurrentProcessId();
#else
        const auto id = ::getpid();
#endif
        path_ = platform::UserTempDirectory() + "/cvt" + std::to_string(id) + "-" +
                std::to_string(stamp % 100000) + "-" + std::to_string(counter++);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& Path() const {
        return path_;
    }
    std::string File(const std::string& name) const {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

// Ends a process the test started indirectly, by its id; a process already gone is no failure.
inline void KillProcessById(int id) {
    if (id <= 0) return;
#ifdef _WIN32
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id))) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
#else
    ::kill(id, SIGKILL);
#endif
}

// Waits up to the limit for a condition, looking every 10 ms.
template <typename Condition> bool Eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace corvane::testing
