#include "support/NameIndex.h"

#include <algorithm>

namespace corvane {

std::uint32_t TNameIndex::Hash(std::string_view name, std::uint32_t group) {
    std::uint32_t hash = 2166136261u ^ group * 0x9E3779B9u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(UpperChar(c))) * 16777619u;
    // Mixed again so that the low bits, which pick the slot, depend on every character.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    return hash ^ (hash >> 16);
}

void TNameIndex::Reserve(std::size_t names) {
    std::size_t size = std::max<std::size_t>(4, slots_.size());
    while (size < 2 * names) size *= 2;
    if (size > slots_.size()) Rehash(size);
}

// A deck has a table per subcircuit, most of them holding a name or two: the first table is small.
void TNameIndex::Grow() {
    Rehash(std::max<std::size_t>(4, 2 * slots_.size()));
}

void TNameIndex::Rehash(std::size_t size) {
    std::vector<TSlot> old(size);
    old.swap(slots_);
    for (const TSlot& slot : old) {
        if (slot.Number < 0) continue;
        std::size_t at = slot.Hash & Mask();
        while (slots_[at].Number >= 0) at = (at + 1) & Mask();
        slots_[at] = slot;
    }
}

} // namespace corvane
