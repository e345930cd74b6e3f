/*
 * POSIX file creation through open with O_EXCL and O_NOFOLLOW, so an existing name or a planted
 * link makes creation fail rather than be written through.
 */
#include "platform/Files.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

int OpenNewFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

void WriteNewFile(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    // unlink removes a link itself, not its target; only a missing name is accepted as nothing to
    // remove.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) ThrowLastSystemError("Cannot replace " + name);
    const int fd = OpenNewFile(name);
    if (fd < 0) ThrowLastSystemError("Cannot create " + name);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A zero count is treated as failure so the loop cannot spin; errno is kept before close
        // can change it.
        if (written <= 0) {
            const int error = errno;
            ::close(fd);
            ThrowSystemError("Cannot write " + name, error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) ThrowLastSystemError("Cannot write " + name);
}

bool CreateEmptyFile(std::string_view path) {
    const std::string name(path);
    const int fd = OpenNewFile(name);
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) ThrowLastSystemError("Cannot create " + name);
    ::close(fd);
    return true;
}

bool IsOwnPlainFile(std::string_view path) {
    struct stat info {};
    // lstat does not follow links, and an st_nlink of 1 rules out a second hard link to the same
    // file.
    return ::lstat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid() && info.st_nlink == 1;
}

} // namespace corvane::platform
