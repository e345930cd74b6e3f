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
        return Find(Hash(name), [&](int number) { return SameText(keyOf(number), name); });
    }
    // The number already given to name, or number after adding it.
    template <typename KeyOf> int Add(std::string_view name, int number, KeyOf keyOf) {
        return Add(Hash(name), number, [&](int known) { return SameText(keyOf(known), name); });
    }

    // Makes room for names in one table, instead of growing through ever larger ones.
    void Reserve(std::size_t names);

    // The same for keys the owner hashes and compares: matches(number) tells whether a number holds the key.
    // Names in groups (a subcircuit's models, say) hash with their group.
    static std::uint32_t Hash(std::string_view name, std::uint32_t group = 0);
    template <typename Matches> int Find(std::uint32_t hash, Matches matches) const {
        if (slots_.empty()) return -1;
        for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            const TSlot& slot = slots_[at];
            if (slot.Number < 0) return -1;
            if (slot.Hash == hash && matches(slot.Number)) return slot.Number;
        }
    }
    template <typename Matches> int Add(std::uint32_t hash, int number, Matches matches) {
        if (2 * (used_ + 1) > slots_.size()) Grow();
        for (std::size_t at = hash & Mask();; at = (at + 1) & Mask()) {
            TSlot& slot = slots_[at];
            if (slot.Number < 0) {
                slot = {hash, number};
                ++used_;
                return number;
            }
            if (slot.Hash == hash && matches(slot.Number)) return slot.Number;
        }
    }

private:
    struct TSlot {
        std::uint32_t Hash = 0;
        int Number = -1; // -1: free
    };
    std::size_t Mask() const { return slots_.size() - 1; }
    void Grow();
    void Rehash(std::size_t size); // size: a power of two
    std::vector<TSlot> slots_;
    std::size_t used_ = 0;
};

} // namespace corvane
