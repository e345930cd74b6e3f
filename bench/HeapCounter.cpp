/*
 * Replaces the global new and delete forms so every allocation through them updates a live byte
 * count and a running peak; calling ResetHeapPeak and later PeakHeapBytes gives the most bytes
 * live between the two calls.
 */
#include "HeapCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
// Room before each block that stores its requested size; this alignment keeps the pointer handed
// out as aligned as malloc's own.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return block + kHeader;
}

void Free(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    // Subtracts the size Allocate recorded, which is why the sized forms can ignore their size
    // argument.
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    Free(pointer);
}

namespace corvane::bench {

std::size_t LiveHeapBytes() {
    return liveBytes;
}

void ResetHeapPeak() {
    peakBytes = liveBytes;
}

std::size_t PeakHeapBytes() {
    return peakBytes;
}

} // namespace corvane::bench
