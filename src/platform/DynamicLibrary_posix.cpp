/*
 * Wraps dlopen, dlsym and dlclose; each handle from Load or FindLoaded holds one reference, which
 * the destructor gives back.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace corvane::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here rather than at a later
    // call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    return DynamicLibrary(handle);
}

std::optional<DynamicLibrary> DynamicLibrary::FindLoaded(const std::string& fileName) {
    // RTLD_NOLOAD gives a handle only for a library already loaded; a null name gives the main
    // program.
    void* handle = ::dlopen(fileName.empty() ? nullptr : fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return std::nullopt;
    return DynamicLibrary(handle);
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

std::string NativeLibraryFileName(std::string_view windowsName) {
    std::string_view stem = windowsName;
    // "Wavora.dll" gives "libWavora.so"; a name with no dot is kept whole.
    if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
    return "lib" + std::string(stem) + ".so";
}

} // namespace corvane::platform
