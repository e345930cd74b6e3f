// A case-insensitive index from names to numbers.
#pragma once

#include "support/Text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

// Names (letter case ignored) to numbers in one flat open-addressed table: a lookup touches one slot and the
// one name it compares, so large decks do not pay a chain of scattered nodes per lookup. The names themselves
// stay with the owner, which hands them back through keyOf(number).
class TNameIndex {
public:
    template <typename KeyOf> int Find(std::string_view name, KeyOf keyOf) const {
        if (slots_.empty()) return -1;
        const std::uint32_t hash = Hash(name);
        for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            const TSlot& slot = slots_[at];
            if (slot.Number < 0) return -1;
            if (slot.Hash == hash && SameText(keyOf(slot.Number), name)) return slot.Number;
        }
    }
    // The number already given to name, or number after adding it.
    template <typename KeyOf> int Add(std::string_view name, int number, KeyOf keyOf) {
        if (2 * (used_ + 1) > slots_.size()) Grow();
        const std::uint32_t hash = Hash(name);
        for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            TSlot& slot = slots_[at];
            if (slot.Number < 0) {
                slot = {hash, number};
                ++used_;
                return number;
            }
            if (slot.Hash == hash && SameText(keyOf(slot.Number), name)) return slot.Number;
        }
    }

private:
    struct TSlot {
        std::uint32_t Hash = 0;
        int Number = -1; // -1: free
    };
    static std::uint32_t Hash(std::string_view name);
    std::size_t Mask() const { return slots_.size() - 1; }
    void Grow();
    std::vector<TSlot> slots_;
    std::size_t used_ = 0;
};

} // namespace corvane
