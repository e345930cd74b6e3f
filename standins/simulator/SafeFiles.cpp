/*
 * Creates, appends to and reads files with POSIX calls that refuse a symbolic link or a
 * non-regular file under the name, and every failure raises std::system_error carrying errno and
 * the path. CreateFreshFile is the one way a file gets created here: WriteFreshFile, AppendToFile
 * for a missing file, and KeepEmptyFile all go through it. FileCloser closes each descriptor on
 * every way out, including a throw.
 */
#include "standins/simulator/SafeFiles.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::standin {
namespace {

[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path) {
    // errno is read when the exception is built, so callers set it first when the failure gives no
    // errno of its own.
    throw std::system_error(errno, std::generic_category(), action + " " + path);
}

// Closes the descriptor however the writing ends.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() { ::close(fd_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

// What fstat says of an open file, which must be a regular one.
struct stat RegularFileInfo(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A file that is merely not regular leaves no meaningful errno, so EINVAL is set to give
        // the exception a code.
        errno = EINVAL;
        ThrowFileError("Not a regular file:", path);
    }
    return info;
}

} // namespace

int CreateFreshFile(const std::string& path, int flags) {
    // Removing the old entry first lets O_EXCL succeed; if the name is made again in between, open
    // fails with EEXIST instead of writing into that file.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError("Cannot remove", path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
    if (fd < 0) ThrowFileError("Cannot create", path);
    return fd;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        // A write interrupted by a signal is retried; a short write loops on with the rest of the
        // text.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::system_error(errno, std::generic_category(), "Cannot write");
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void WriteFreshFile(const std::string& path, std::string_view text) {
    const int fd = CreateFreshFile(path);
    FileCloser closer(fd);
    WriteAll(fd, text);
}

void AppendToFile(const std::string& path, std::string_view text) {
    // O_NONBLOCK keeps open from waiting on a FIFO under the name, which RegularFileInfo then
    // refuses.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) fd = CreateFreshFile(path);
    if (fd < 0) ThrowFileError("Cannot open", path);
    FileCloser closer(fd);
    RegularFileInfo(fd, path);
    WriteAll(fd, text);
}

void KeepEmptyFile(const std::string& path) {
    struct stat info {};
    // The file is kept only when lstat, which does not follow a link, finds a regular, empty file
    // owned by the effective user; anything else is replaced.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        info.st_size == 0)
        return;
    WriteFreshFile(path, "");
}

std::string ReadRegularFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowFileError("Cannot open", path);
    FileCloser closer(fd);
    const struct stat info = RegularFileInfo(fd, path);
    // This rejects a file known to be too large before any reading; the check inside the loop
    // catches a file that grew after fstat.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        errno = EFBIG;
        ThrowFileError("Too large:", path);
    }
    std::string text;
    char chunk[65536];
    for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) ThrowFileError("Cannot read", path);
        text.append(chunk, static_cast<std::size_t>(count));
        if (text.size() > limit) { // grown since it was looked at
            errno = EFBIG;
            ThrowFileError("Too large:", path);
        }
    }
    return text;
}

} // namespace corvane::standin
