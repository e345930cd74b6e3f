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

// Writes bytes as the whole of a new file. Any old entry of that name goes first, and the file is made with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 (CREATE_NEW on Windows): a link planted under the name, or a file
// someone else holds open, is never written through. Raises EPlatformError.
void WriteNewFile(std::string_view path, std::string_view bytes);

// True for a regular file of this user's with no other name: a link, a file someone else owns or one linked
// in from elsewhere is none (on Windows: a regular file that is no link).
bool IsOwnPlainFile(std::string_view path);

// Makes an empty new file the same safe way, unless the name is taken: false then. Raises EPlatformError for
// any other failure.
bool CreateEmptyFile(std::string_view path);

// Makes a new empty file in directory, named prefix, a random part and ".tmp", the same safe way; its path.
// Raises EPlatformError.
std::string CreateUniqueFile(std::string_view directory, std::string_view prefix);

} // namespace corvane::platform
