#include "host/api/HostExports.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace corvane {
namespace {

// Only modules already loaded into the host process are searched; none is ever loaded here.
class TLoadedModuleExports final : public IHostExportFinder {
public:
    void* FindExport(std::string_view module, std::string_view name) const override {
        const std::string moduleName(module);
        const HMODULE handle = GetModuleHandleA(moduleName.empty() ? nullptr : moduleName.c_str());
        if (!handle) return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(handle, std::string(name).c_str()));
    }
};

} // namespace

const IHostExportFinder& NativeHostExportFinder() {
    static const TLoadedModuleExports finder;
    return finder;
}

} // namespace corvane
