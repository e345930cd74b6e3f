// COM-style plumbing shared by every interface that crosses the host boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {

using HResult = std::uint32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kUnexpected = 0x8000FFFFu;

// 16-bit text at the boundary (UTF-16), 8-bit text inside (UTF-8).
using WideString = std::u16string;

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

struct IUnknown {
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Raised inside the plug-in when a host call answers with a failing status.
class EHostError : public std::runtime_error {
public:
    explicit EHostError(HResult status)
        : std::runtime_error("host call failed with status " + std::to_string(status)), status_(status) {}
    HResult Status() const { return status_; }

private:
    HResult status_;
};

inline void Check(HResult status) {
    if (status != kOk) throw EHostError(status);
}

// Runs body and turns every escaping exception into the failure status: nothing is thrown across the
// boundary.
template <typename Body> HResult ComBoundary(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return kOk;
    } catch (...) {
        return kUnexpected;
    }
}

// Owning reference to a COM-style interface.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* raw) {
        ComPtr p;
        p.ptr_ = raw;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* raw) {
        if (raw) raw->AddRef();
        return Attach(raw);
    }
    ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (ptr_) std::exchange(ptr_, nullptr)->Release();
    }
    // Hands out the reference to an out-parameter of a boundary call.
    T* Detach() { return std::exchange(ptr_, nullptr); }
    // For out-parameters: releases what is held and gives the slot.
    T** Put() {
        Reset();
        return &ptr_;
    }
    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

// Reference counting for objects the plug-in hands out; Interfaces lists what QueryInterface answers.
template <typename Primary, typename... More> class TComObject : public Primary, public More... {
public:
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (!object) return kUnexpected;
        *object = nullptr;
        if (iid == Primary::kIid) {
            *object = static_cast<Primary*>(this);
        } else if (!(TryInterface<More>(iid, object) || ...)) {
            return kUnexpected;
        }
        AddRef();
        return kOk;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~TComObject() = default;

private:
    template <typename I> bool TryInterface(const Guid& iid, void** object) {
        if (!(iid == I::kIid)) return false;
        *object = static_cast<I*>(this);
        return true;
    }
    std::atomic<std::uint32_t> refs_{0};
};

// Queries an interface and wraps it; none when the object does not offer it.
template <typename I> ComPtr<I> QueryAs(IUnknown* object) {
    void* raw = nullptr;
    if (!object || object->QueryInterface(I::kIid, &raw) != kOk) return nullptr;
    return ComPtr<I>::Attach(static_cast<I*>(raw));
}

} // namespace corvane
