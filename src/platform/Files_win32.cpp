/*
 * Windows versions of the file helpers. They create files through CreateFileW with CREATE_NEW, so
 * a taken name is refused. When a whole file is written, any old entry is deleted first.
 */
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "platform/Win32Text.h"

#include <algorithm>

namespace corvane::platform {
namespace {

// CREATE_NEW never opens an existing entry, and a reparse point is not followed.
HANDLE OpenNewFile(const std::string& path) {
    // Share mode 0 keeps anyone else from opening the file while this handle is open.
    return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

void WriteNewFile(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    // A missing directory also counts as no old entry; the create that follows then reports its
    // own error.
    if (!DeleteFileW(Widen(name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        ThrowLastSystemError("Cannot replace " + name);
    HANDLE file = OpenNewFile(name);
    if (file == INVALID_HANDLE_VALUE) ThrowLastSystemError("Cannot create " + name);
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so writes go in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // Zero bytes written counts as failure so the loop cannot spin; the error is read before
        // CloseHandle can replace it.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            ThrowSystemError("Cannot write " + name, static_cast<int>(error));
        }
        bytes.remove_prefix(written);
    }
    if (!CloseHandle(file)) ThrowLastSystemError("Cannot write " + name);
}

bool CreateEmptyFile(std::string_view path) {
    const std::string name(path);
    HANDLE file = OpenNewFile(name);
    // CREATE_NEW reports a taken name as ERROR_FILE_EXISTS, the one case that is not raised.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) return false;
    if (file == INVALID_HANDLE_VALUE) ThrowLastSystemError("Cannot create " + name);
    CloseHandle(file);
    return true;
}

bool IsOwnPlainFile(std::string_view path) {
    std::error_code error;
    // symlink_status does not follow links, and an error gives a non-regular type, so the answer
    // is false.
    return std::filesystem::symlink_status(Utf8Path(path), error).type() ==
           std::filesystem::file_type::regular;
}

} // namespace corvane::platform
