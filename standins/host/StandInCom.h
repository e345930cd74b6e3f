// Making stand-in objects and handing them out through out-parameters.
#pragma once

#include "host/api/Com.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::standin {

template <typename T, typename... Args> ComPtr<T> Make(Args&&... args) {
    return ComPtr<T>::Share(new T(std::forward<Args>(args)...));
}

// Hands out a reference to an out-parameter; none is a valid answer.
template <typename I, typename T> HResult Give(const ComPtr<T>& object, I** out) {
    if (!out) return kUnexpected;
    I* raw = object.Get();
    if (raw) raw->AddRef();
    *out = raw;
    return kOk;
}

// An index outside the list is a failing host call.
template <typename Item, typename I>
HResult GiveItem(const std::vector<ComPtr<Item>>& items, std::int32_t index, I** out) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return kUnexpected;
    return Give(items[static_cast<std::size_t>(index)], out);
}

} // namespace corvane::standin
