// A shared library loaded at run time.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace corvane::platform {

class DynamicLibrary {
public:
    // None when the library cannot be loaded.
    static std::optional<DynamicLibrary> Load(const std::string& path);
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~DynamicLibrary();

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace corvane::platform
