/*
 * Takes the temporary directory from GetTempPathW and strips its trailing backslashes; the private
 * directory is this same path, since it is per user already.
 */
#include "platform/PlatformError.h"
#include "platform/TempDir.h"
#include "platform/Win32Text.h"

namespace corvane::platform {

std::string UserTempDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the size it needs when the buffer is too small, so any value over
    // MAX_PATH means the path did not fit.
    if (length == 0 || length > MAX_PATH) ThrowLastSystemError("Cannot find the temporary directory");
    std::wstring directory(buffer, length);
    while (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    return Narrow(directory);
}

std::string PrivateTempDirectory() {
    return UserTempDirectory();
}

} // namespace corvane::platform
