#include "platform/PlatformError.h"
#include "platform/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

std::string UserTempDirectory() {
    const char* configured = std::getenv("TMPDIR");
    std::string directory = configured && configured[0] == '/' ? configured : "/tmp";
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::string PrivateTempDirectory() {
    const std::string directory = UserTempDirectory() + "/corvane-" + std::to_string(::geteuid());
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowLastSystemError("Cannot create " + directory);
    // O_NOFOLLOW: a link planted under our name must not lead our files elsewhere.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::string refusal = "Temporary directory is not private to this user: " + directory;
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) throw EPlatformError(refusal);
    if (fd < 0) ThrowLastSystemError("Cannot use " + directory);
    struct stat info {};
    const bool owned = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    // Ours but too open (made by an older version or by hand): close it to others.
    const bool private_ = owned && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!private_) throw EPlatformError(refusal);
    return directory;
}

} // namespace corvane::platform
