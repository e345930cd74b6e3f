/*
 * Asks madvise for huge pages on the whole-page part of a large block, where MADV_HUGEPAGE exists.
 */
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace corvane::platform {

void AdviseLargePages(void* data, std::size_t bytes) {
    constexpr std::size_t kLarge = std::size_t{8} << 20;
    if (bytes < kLarge) return;
#ifdef MADV_HUGEPAGE
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end rounds down, so only whole pages are advised: with 4096-byte pages,
    // start 4100 and 8 MiB give 8192 to 8392704.
    const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (start + bytes) / pageSize * pageSize;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
#endif
}

} // namespace corvane::platform
