// A shared library loaded at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::platform {

class DynamicLibrary {
public:
    // Loads the library at an absolute path; the libraries it needs are looked for beside it first. None when
    // it cannot be loaded.
    static std::optional<DynamicLibrary> Load(const std::string& path);
    // A library already loaded into the process under that file name (the main program for an empty name);
    // never loads one.
    static std::optional<DynamicLibrary> FindLoaded(const std::string& fileName);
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

// The file name of a library known by its Windows name ("Wavora.dll"): the name itself on Windows,
// "libWavora.so" elsewhere.
std::string NativeLibraryFileName(std::string_view windowsName);

} // namespace corvane::platform
