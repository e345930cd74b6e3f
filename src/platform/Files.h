// Paths held as UTF-8 text inside the plug-in, turned into file-system paths the same way on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::platform {

inline std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline bool FileExists(std::string_view path) {
    std::error_code error;
    return std::filesystem::exists(Utf8Path(path), error);
}

inline bool DirectoryExists(std::string_view path) {
    std::error_code error;
    return std::filesystem::is_directory(Utf8Path(path), error);
}

// Erases a file where it exists; a missing file is no failure.
inline void EraseFile(std::string_view path) {
    std::error_code error;
    std::filesystem::remove(Utf8Path(path), error);
}

} // namespace corvane::platform
