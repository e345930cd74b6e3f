#include "plugin/ServerModule.h"

#include <dlfcn.h>

namespace corvane {

// The load address stands for the module handle of Windows.
std::uintptr_t GetLibraryInstanceHandle() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetLibraryInstanceHandle), &info)) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

} // namespace corvane
