#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "std/thr/critical_section.h"

namespace ZQSTDEX {

template <class T>
class ValuesPool;

/// A `T` whose last Release hands it back to its pool. While it is lent it keeps that pool alive.
template <class T>
class PooledZQBaseImpl final : public T {
public:
    int32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

    int32_t Release() override {
        const int32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            GoBack();
        return left;
    }

private:
    friend class ValuesPool<T>;

    // Out of line, or the compiler takes every use after any Release for a use after free.
    [[gnu::noinline]] void GoBack() {
        const ZQSTD::CAutoPtr<ValuesPool<T>> pool = std::move(m_pool);
        pool->Return(std::unique_ptr<PooledZQBaseImpl>(this));
    }

    std::atomic<int32_t> m_references{0};
    ZQSTD::CAutoPtr<ValuesPool<T>> m_pool;
};

/// Keeps idle objects for reuse, for any thread. `T` needs a default constructor and a Reset() that drops what the
/// object holds and never throws. Create the pool with MakeObject, or derive a counted class from it.
template <class T>
class ValuesPool : public ZQSTD::ZQBase {
public:
    using Pooled = PooledZQBaseImpl<T>;

    /// Keeps at most `capacity` objects, under a lock that it may share with others.
    ValuesPool(size_t capacity, ZQSTD::CriticalSection* lock) : m_capacity(capacity), m_lock(lock) {
        m_idle.reserve(capacity);
    }

    /// The object that came back last, or a new one.
    ZQSTD::CAutoPtr<T> Get() {
        std::unique_ptr<Pooled> object = TakeIdle();
        if (!object)
            object = std::make_unique<Pooled>();
        object->m_pool = this;
        return object.release();
    }

protected:
    friend Pooled;

    virtual void Return(std::unique_ptr<Pooled> object) {
        object->Reset();
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        if (m_idle.size() < m_capacity)
            m_idle.push_back(std::move(object));
    }

private:
    std::unique_ptr<Pooled> TakeIdle() {
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        if (m_idle.empty())
            return nullptr;
        std::unique_ptr<Pooled> object = std::move(m_idle.back());
        m_idle.pop_back();
        return object;
    }

    size_t m_capacity;
    ZQSTD::CAutoPtr<ZQSTD::CriticalSection> m_lock;
    std::vector<std::unique_ptr<Pooled>> m_idle;
};

}  // namespace ZQSTDEX
