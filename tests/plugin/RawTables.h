// Objects as a binary peer sees them: a pointer to a table of function addresses, each slot filled by a
// function typed here from the published slot tables, never from the plug-in's interface headers. A slot
// left unfilled answers the failure status and notes the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

using RawStatus = std::uint32_t;
inline constexpr RawStatus kRawOk = 0;
inline constexpr RawStatus kRawFailure = 0x8000FFFFu;

struct RawGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const RawGuid&, const RawGuid&) = default;
};

using RawEntry = void (*)();
template <typename Fn> RawEntry Entry(Fn* function) {
    return reinterpret_cast<RawEntry>(function);
}

// The calls every raw object of a test noted, in order.
inline std::vector<std::string>& RawCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The head of every raw object: its table first, as the binary layout wants it.
struct RawObject {
    const RawEntry* Table = nullptr;
    std::string Name;
    std::vector<std::pair<RawGuid, RawObject*>> Offers; // what QueryInterface answers besides itself
    RawGuid Iid{};
    int References = 0;

    void Note(const std::string& call) const { RawCalls().push_back(Name + "." + call); }
};

namespace detail {
inline RawStatus QueryInterface(RawObject* self, const RawGuid& iid, void** object) {
    *object = nullptr;
    if (iid == self->Iid) {
        *object = self;
    } else {
        for (const auto& [offered, target] : self->Offers)
            if (offered == iid) *object = target;
    }
    if (!*object) return kRawFailure;
    ++static_cast<RawObject*>(*object)->References;
    return kRawOk;
}
inline std::uint32_t AddRef(RawObject* self) {
    return static_cast<std::uint32_t>(++self->References);
}
inline std::uint32_t Release(RawObject* self) {
    return static_cast<std::uint32_t>(--self->References);
}
template <std::size_t Slot> RawStatus Unfilled(RawObject* self) {
    self->Note("slot " + std::to_string(Slot) + " (not in the table)");
    return kRawFailure;
}
template <std::size_t... Slots>
std::array<RawEntry, sizeof...(Slots)> UnfilledSlots(std::index_sequence<Slots...>) {
    return {Entry(&Unfilled<Slots>)...};
}
} // namespace detail

// A table of Size slots: the three of the basic interface, the rest unfilled until set.
template <std::size_t Size> std::array<RawEntry, Size> RawTable() {
    auto table = detail::UnfilledSlots(std::make_index_sequence<Size>());
    table[0] = Entry(&detail::QueryInterface);
    table[1] = Entry(&detail::AddRef);
    table[2] = Entry(&detail::Release);
    return table;
}

// The function in a slot of an object's table, called with the object first.
template <typename Fn> Fn SlotOf(const void* object, std::size_t slot) {
    return reinterpret_cast<Fn>((*static_cast<const RawEntry* const*>(object))[slot]);
}

} // namespace corvane::testing
