#include "platform/DynamicLibrary.h"
#include "platform/Win32Text.h"

namespace corvane::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    HMODULE handle = LoadLibraryW(Widen(path).c_str());
    if (!handle) return std::nullopt;
    return DynamicLibrary(handle);
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace corvane::platform
