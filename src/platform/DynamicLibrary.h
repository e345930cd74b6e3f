// A shared library loaded at run time.
#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

class DynamicLibrary {
public:
    // None when the library cannot be loaded.
    static std::optional<DynamicLibrary> Load(const std::string& path);
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary();

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace corvane::platform
