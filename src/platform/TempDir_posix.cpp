#include "platform/PlatformError.h"
#include "platform/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

constexpr char kWhatToDo[] = ". Remove it, or set TMPDIR to a directory of your own.";

std::string UserName(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return "uid " + std::to_string(user);
}

// Moves a directory that others could reach out of the way, closed to them, and removes what it can of it:
// tightening the mode in place would keep whatever was planted inside. A fresh directory takes its name.
void SetAside(const std::string& directory) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = directory + ".untrusted-" + std::to_string(random());
        if (::rename(directory.c_str(), aside.c_str()) != 0) continue;
        ::chmod(aside.c_str(), 0700);
        std::error_code ignored; // what stays behind is closed to others and no longer ours to use
        std::filesystem::remove_all(aside, ignored);
        return;
    }
    ThrowLastSystemError("Cannot set aside " + directory);
}

// $XDG_RUNTIME_DIR when it names a folder: one for this user alone, where no one else can take a name.
std::string PrivateBaseDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::string directory = runtime;
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        return directory;
    }
    return UserTempDirectory();
}

} // namespace

std::string UserTempDirectory() {
    const char* configured = std::getenv("TMPDIR");
    std::string directory = configured && configured[0] == '/' ? configured : "/tmp";
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::string PrivateTempDirectory() {
    const uid_t user = ::geteuid();
    const std::string directory = PrivateBaseDirectory() + "/corvane-" + std::to_string(user);
    // The name is checked with lstat and then used by path: in a sticky temporary directory only its owner
    // can rename or remove it in between. It is made only when missing, as on the first call.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info {};
        if (::lstat(directory.c_str(), &info) != 0) {
            if (errno != ENOENT) ThrowLastSystemError("Cannot use " + directory);
            if (::mkdir(directory.c_str(), 0700) == 0) return directory;
            if (errno != EEXIST) ThrowLastSystemError("Cannot create " + directory);
            continue; // made by another process in between: check what it made
        }
        if (info.st_uid != user)
            throw EPlatformError("Temporary directory " + directory + " belongs to another user (" +
                                 UserName(info.st_uid) + ")" + kWhatToDo);
        if (!S_ISDIR(info.st_mode))
            throw EPlatformError("Temporary directory " + directory + " is not a directory" + kWhatToDo);
        if ((info.st_mode & 077) == 0) return directory;
        SetAside(directory);
    }
    throw EPlatformError("Cannot make " + directory + " private to this user");
}

} // namespace corvane::platform
