/*
 * Returns the handle of the library holding this code, looked up from this function's address
 * without touching its reference count; 0 on failure.
 */
#include "plugin/ServerModule.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace corvane {

std::uintptr_t GetLibraryInstanceHandle() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&GetLibraryInstanceHandle), &module))
        return 0;
    return reinterpret_cast<std::uintptr_t>(module);
}

} // namespace corvane
