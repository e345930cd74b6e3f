#include "platform/DynamicLibrary.h"
#include "platform/Win32Text.h"

namespace corvane::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    // With the altered search path the library's own folder, not the current directory or PATH, supplies
    // the libraries it needs.
    HMODULE handle = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) return std::nullopt;
    return DynamicLibrary(handle);
}

std::optional<DynamicLibrary> DynamicLibrary::FindLoaded(const std::string& fileName) {
    // Takes a reference of its own, given back by the destructor.
    HMODULE handle = nullptr;
    const std::wstring name = Widen(fileName);
    if (!GetModuleHandleExW(0, fileName.empty() ? nullptr : name.c_str(), &handle)) return std::nullopt;
    return DynamicLibrary(handle);
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string NativeLibraryFileName(std::string_view windowsName) {
    return std::string(windowsName);
}

} // namespace corvane::platform
