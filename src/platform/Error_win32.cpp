/*
 * Turns Windows error codes into EPlatformError carrying the system's message, converted to narrow
 * text by Narrow.
 */
#include "platform/PlatformError.h"
#include "platform/Win32Text.h"

namespace corvane::platform {

void ThrowSystemError(std::string_view what, int code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, which is why it is freed with LocalFree.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    // System messages can end with a line break; it is stripped so the text stays on one line
    // after the colon.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    throw EPlatformError(std::string(what) + ": " + Narrow(message));
}

void ThrowLastSystemError(std::string_view what) {
    ThrowSystemError(what, static_cast<int>(GetLastError()));
}

} // namespace corvane::platform
