/*
 * Maps a value index to its block and offset, allocates each new block, and compares two arrays
 * value by value for TValueBlocks.
 */
#include "standins/wavora/PointStore.h"

#include <sys/mman.h>

#include <cstdlib>

namespace corvane::standin {
namespace {

// Blocks 0 to 3 hold 512, 4096, 32768 and 262144 values, every later block 262144.
constexpr std::size_t kGrowingBlocks = 4;
// 512 + 4096 + 32768 + 262144 = 299520 values in the growing blocks.
constexpr std::size_t kGrowingValues = TValueBlocks::kFirstBlock * (1 + 8 + 64 + 512);
static_assert(TValueBlocks::kFirstBlock << (3 * (kGrowingBlocks - 1)) == TValueBlocks::kLargestBlock);

std::size_t BlockSize(std::size_t block) {
    return block < kGrowingBlocks ? TValueBlocks::kFirstBlock << (3 * block) : TValueBlocks::kLargestBlock;
}

} // namespace

void TValueBlocks::TFree::operator()(double* block) const {
    std::free(block);
}

// Example: index 600 passes block 0 (512 values) and lands in block 1 at offset 88; index 299520
// is block 4, offset 0.
std::pair<std::size_t, std::size_t> TValueBlocks::Locate(std::size_t i) {
    for (std::size_t block = 0, start = 0; block < kGrowingBlocks; start += BlockSize(block), ++block)
        if (i < start + BlockSize(block)) return {block, i - start};
    const std::size_t beyond = i - kGrowingValues;
    return {kGrowingBlocks + beyond / kLargestBlock, beyond % kLargestBlock};
}

void TValueBlocks::Grow() {
    const std::size_t values = BlockSize(blocks_.size());
    const std::size_t bytes = values * sizeof(double);
    // Blocks from index 4 on are 2 MiB and aligned to that same size, which aligned_alloc accepts
    // since the size is a multiple of the alignment. Blocks of both kinds are released with free.
    const bool huge = blocks_.size() >= kGrowingBlocks;
    // Huge pages need blocks aligned to their size.
    void* block = huge ? std::aligned_alloc(bytes, bytes) : std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    if (huge) ::madvise(block, bytes, MADV_HUGEPAGE);
    blocks_.emplace_back(static_cast<double*>(block));
    capacity_ += values;
}

bool TValueBlocks::operator==(const TValueBlocks& other) const {
    if (size_ != other.size_) return false;
    for (std::size_t i = 0; i < size_; ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

} // namespace corvane::standin
