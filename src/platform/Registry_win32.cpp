/*
 * Reads one REG_SZ value with RegGetValueW into a fixed 512-character buffer; a missing key, a
 * missing value, another type or a value too large for the buffer all give none.
 */
#include "platform/Registry.h"
#include "platform/Win32Text.h"

namespace corvane::platform {

std::optional<std::string> ReadRegistryText(RegistryRoot root, std::string_view key,
                                            std::string_view valueName) {
    // Key paths are written with a closing backslash; the registry's functions do not take one.
    while (key.ends_with('\\')) key.remove_suffix(1);
    wchar_t buffer[512]; // 1024 bytes
    DWORD size = sizeof buffer;
    const std::wstring wideName = Widen(valueName);
    const LSTATUS status = RegGetValueW(
        root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Widen(key).c_str(),
        valueName.empty() ? nullptr : wideName.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // size comes back in bytes and counts the terminator. "abc" gives 8 bytes, which is 4
    // characters, trimmed to 3.
    std::size_t length = size / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;
    return Narrow(std::wstring_view(buffer, length));
}

} // namespace corvane::platform
