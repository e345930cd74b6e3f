// A temporary folder of the fuzz target's own, removed with everything in it when the process ends.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace corvane::fuzz {

class TPrivateFolder {
public:
    TPrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TPrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    const std::string& Path() const { return path_; }

    // The file name in the folder, written afresh with text.
    std::string WriteFile(std::string_view name, std::string_view text) const {
        const std::string path = path_ + "/" + std::string(name);
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
            if (written <= 0) std::abort();
            done += static_cast<std::size_t>(written);
        }
        ::close(fd);
        return path;
    }

private:
    std::string path_;
};

} // namespace corvane::fuzz
