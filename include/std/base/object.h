#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

/// The object model: reference-counted interfaces and their holders.
namespace ZQSTD {

/// Root of every interface. An object starts with one reference and dies with its last; any thread may count.
class ZQBase {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ZQBase() = default;
    ZQBase(const ZQBase&) = delete;
    ZQBase& operator=(const ZQBase&) = delete;
    virtual ~ZQBase() = default;
};

/// An object that hands out its other interfaces by name. Each such interface declares its own `kTypeName`;
/// query.h has the helpers for both sides.
class ZQBaseQI : public ZQBase {
public:
    static constexpr const char* kTypeName = "ZQSTD::ZQBaseQI";

    /// `ppObject` must point to a null pointer, which receives a new reference when the name is known.
    virtual bool QueryInterface(const char* szTypeName, void** ppObject) = 0;
};

/// Adds the reference count to `T`. One count serves all of T's interfaces.
template <class T, int = 1>
class ZQBaseImpl : public T {
public:
    using T::T;

    int32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

    int32_t Release() override {
        const int32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            DeleteThis();
        return left;
    }

private:
    // Out of line, or the compiler takes every use after any Release for a use after free.
    [[gnu::noinline]] void DeleteThis() { delete this; }

    std::atomic<int32_t> m_references{1};
};

/// A finished class `T` with a count behind it. MakeObject creates these.
template <class T, int = 1>
class RcClassImpl final : public ZQBaseImpl<T> {
public:
    using ZQBaseImpl<T>::ZQBaseImpl;
};

/// A `T` on the stack or in static storage: holders may count it freely and never delete it.
template <class T, int = 1>
class StackRcClassImpl final : public T {
public:
    using T::T;

    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
};

/// Shares the ownership of one counted object.
template <class T>
class CAutoPtr {
public:
    CAutoPtr() = default;
    CAutoPtr(std::nullptr_t) {}

    /// Takes a reference of its own; see Adopt for taking over the caller's.
    CAutoPtr(T* object) : m_object(object) {
        if (m_object)
            m_object->AddRef();
    }

    CAutoPtr(const CAutoPtr& other) : CAutoPtr(other.m_object) {}
    CAutoPtr(CAutoPtr&& other) noexcept : m_object(other.Detach()) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CAutoPtr(const CAutoPtr<U>& other) : CAutoPtr(other.Get()) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CAutoPtr(CAutoPtr<U>&& other) noexcept : m_object(other.Detach()) {}

    ~CAutoPtr() { Release(); }

    CAutoPtr& operator=(CAutoPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    static CAutoPtr Adopt(T* object) {
        CAutoPtr holder;
        holder.m_object = object;
        return holder;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    operator T*() const { return m_object; }

    /// For an out-parameter. The holder must be empty, which the callee checks.
    T** Out() { return &m_object; }

    void Release() {
        if (T* object = Detach())
            object->Release();
    }

    /// Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }

    /// Stores the object in an out-parameter with a new reference; false when there is no such place.
    template <class U>
    bool CopyTo(U** out) const {
        if (!out)
            return false;
        *out = CAutoPtr(*this).Detach();
        return true;
    }

private:
    T* m_object = nullptr;
};

/// Creates a counted `T`, a class that implements all of its interfaces but AddRef and Release.
template <class T, class... Args>
CAutoPtr<RcClassImpl<T>> MakeObject(Args&&... args) {
    return CAutoPtr<RcClassImpl<T>>::Adopt(new RcClassImpl<T>(std::forward<Args>(args)...));
}

}  // namespace ZQSTD
