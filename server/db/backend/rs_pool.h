#pragma once

#include <atomic>
#include <vector>

#include "std/base/object.h"

namespace ZQDB {

/// Hands out the same few counted objects again and again, so that walking a result allocates and locks nothing.
/// One thread at a time takes; any thread may release, also after the pool has gone. An object comes back as it was
/// left.
template <class T, size_t kCapacity>
class RsPool {
public:
    /// An object that nobody else holds, or a new one made from `args`.
    template <class... Args>
    ZQSTD::CAutoPtr<T> Take(const Args&... args) {
        for (const ZQSTD::CAutoPtr<Counted>& object : m_objects) {
            if (object->TryLend())
                return ZQSTD::CAutoPtr<T>::Adopt(object.Get());
        }
        auto object = ZQSTD::CAutoPtr<Counted>::Adopt(new Counted(args...));
        if (m_objects.size() < kCapacity)
            m_objects.push_back(object);
        return object;
    }

    void Clear() { m_objects.clear(); }

private:
    class Counted final : public T {
    public:
        using T::T;

        int32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

        int32_t Release() override {
            const int32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0)
                Destroy();
            return left;
        }

        /// While the pool has the only reference, nobody else can change the count.
        bool TryLend() {
            if (m_references.load(std::memory_order_acquire) != 1)
                return false;
            m_references.store(2, std::memory_order_relaxed);
            return true;
        }

    private:
        // Out of line, or the compiler takes every use after any Release for a use after free.
        [[gnu::noinline]] void Destroy() { delete this; }

        std::atomic<int32_t> m_references{1};
    };

    std::vector<ZQSTD::CAutoPtr<Counted>> m_objects;
};

}  // namespace ZQDB
