#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace corvane::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    return DynamicLibrary(handle);
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

} // namespace corvane::platform
