/*
 * Hands out locks by name, so that callers asking for one name while its handle lives share that
 * handle. A registry for each kind of handle maps names to raw pointers, which do not keep the
 * handles alive; the last Release takes the entry out. Look-ups and reference counts share the
 * registry's lock, and the raw pointers depend on that. The registries must be created before the
 * first look-up, which otherwise throws.
 */
#include "std/thr/named_locks.h"

#include <atomic>
#include <shared_mutex>
#include <unordered_map>

#include "std/base/immortal.h"
#include "std/base/steps.h"
#include "std/err/error.h"

namespace ZQSTD {
namespace {

/// A registry as its handles see it.
class LockedByName : public ZQBase {
public:
    /// The caller holds the registry's lock.
    virtual size_t Remove(const std::wstring& name) = 0;
};

// What a handle needs to take itself out of its registry. Its references keep the registry and the
// lock alive even after ReleaseNamedLockRegistries.
struct Registration {
    CAutoPtr<LockedByName> registry;
    CAutoPtr<CriticalSection> registryLock;
    std::wstring name;
};

/// Counts under the registry's lock, so that a look-up never finds a handle that is being destroyed.
template <class I>
class LockedBaseImpl : public I {
public:
    explicit LockedBaseImpl(Registration registration) : m_registration(std::move(registration)) {}

    int32_t AddRef() override {
        // GetHandle copies a found pointer, and so comes here, with this lock already held. The
        // lock therefore has to be recursive.
        const AutoCriticalSectionRaw lock(m_registration.registryLock);
        return ++m_references;
    }

    int32_t Release() override {
        // The last handle may hold the last reference to the very lock that it is inside.
        const AutoCriticalSection lock(m_registration.registryLock);
        const int32_t left = --m_references;
        if (left == 0) {
            m_registration.registry->Remove(m_registration.name);
            delete this;
        }
        // `left` is a local copy because the members are gone once the object is deleted.
        return left;
    }

private:
    // The first reference belongs to the creator, whose Adopt takes it over without counting.
    int32_t m_references = 1;
    Registration m_registration;
};

class CritSecByNameHandleImpl final : public LockedBaseImpl<CriticalSection> {
public:
    using LockedBaseImpl::LockedBaseImpl;

    void Enter() override { m_section->Enter(); }
    void Leave() override { m_section->Leave(); }

private:
    // Separate from the registry's lock, so a thread that holds this section for long does not
    // block look-ups of names.
    CAutoPtr<CriticalSection> m_section = NewCriticalSection();
};

class SemaphoreByNameHandleImpl final : public LockedBaseImpl<Semaphore> {
public:
    using LockedBaseImpl::LockedBaseImpl;

    bool Wait(int32_t timeoutMs) override { return m_semaphore->Wait(timeoutMs); }
    void Post() override { m_semaphore->Post(); }

private:
    // Starts with one unit, so one Wait succeeds until a Post follows. Having no name, it keeps
    // its counts inside the process.
    CAutoPtr<Semaphore> m_semaphore = MakeObject<SemaphoreImp>(1, false, nullptr);
};

class ReadWriteLockByNameHandleImpl final : public LockedBaseImpl<ReadWriteLock> {
public:
    using LockedBaseImpl::LockedBaseImpl;

    void EnterShared() override { m_lock.lock_shared(); }
    void LeaveShared() override { m_lock.unlock_shared(); }
    void Enter() override { m_lock.lock(); }
    void Leave() override { m_lock.unlock(); }

private:
    // Not recursive, unlike the critical sections: a thread that holds it in either mode must not
    // enter again.
    std::shared_mutex m_lock;
};

class ReentProtectByNameHandleImpl final : public LockedBaseImpl<ReentProtect> {
public:
    using LockedBaseImpl::LockedBaseImpl;

    // exchange returns the former value, so of several simultaneous callers one sees false and
    // gets in. The others are refused without waiting, and so is a second try by the same thread.
    bool TryEnter() override { return !m_inside.exchange(true); }
    void Leave() override { m_inside = false; }

private:
    std::atomic<bool> m_inside = false;
};

template <class H>
class LockByNameImpl : public LockedByName {
public:
    CAutoPtr<H> GetHandle(const std::wstring& name) {
        const AutoCriticalSection lock(m_lock);
        if (const auto found = m_handles.find(name); found != m_handles.end())
            return found->second;
        // The map gets the raw pointer and the caller the sole reference. Should emplace throw,
        // the handle releases itself, and removing a name that is not in the map does nothing.
        auto handle = CAutoPtr<H>::Adopt(new H({this, m_lock, name}));
        m_handles.emplace(name, handle.Get());
        return handle;
    }

    size_t Remove(const std::wstring& name) override { return m_handles.erase(name); }

private:
    std::unordered_map<std::wstring, H*> m_handles;
    CAutoPtr<CriticalSection> m_lock = NewCriticalSection();
};

template <class H>
CAutoPtr<LockByNameImpl<H>>& Registry() {
    // The slot is chosen by type, so the kinds of lock have separate name spaces: a semaphore and
    // a critical section may both be called "a".
    return Immortal<CAutoPtr<LockByNameImpl<H>>>();
}

template <class H>
CAutoPtr<H> GetHandle(const std::wstring& name) {
    if (!Registry<H>())
        ZQSTD_THROW(ErrNotInitialized, L"ZQSTD");
    return Registry<H>()->GetHandle(name);
}

}  // namespace

void details::CreateNamedLockRegistries() {
    Registry<SemaphoreByNameHandleImpl>() = MakeObject<LockByNameImpl<SemaphoreByNameHandleImpl>>();
    Registry<CritSecByNameHandleImpl>() = MakeObject<LockByNameImpl<CritSecByNameHandleImpl>>();
    Registry<ReadWriteLockByNameHandleImpl>() = MakeObject<LockByNameImpl<ReadWriteLockByNameHandleImpl>>();
    Registry<ReentProtectByNameHandleImpl>() = MakeObject<LockByNameImpl<ReentProtectByNameHandleImpl>>();
}

// Gives up the references in the slots. Handles still in use go on working and later remove
// themselves from their old registry, but new look-ups throw until the registries are created
// again.
void details::ReleaseNamedLockRegistries() {
    Registry<SemaphoreByNameHandleImpl>().Release();
    Registry<CritSecByNameHandleImpl>().Release();
    Registry<ReadWriteLockByNameHandleImpl>().Release();
    Registry<ReentProtectByNameHandleImpl>().Release();
}

CAutoPtr<CriticalSection> GetNamedCriticalSection(const std::wstring& name) {
    return GetHandle<CritSecByNameHandleImpl>(name);
}

CAutoPtr<Semaphore> GetNamedSemaphore(const std::wstring& name) {
    return GetHandle<SemaphoreByNameHandleImpl>(name);
}

CAutoPtr<ReadWriteLock> GetNamedReadWriteLock(const std::wstring& name) {
    return GetHandle<ReadWriteLockByNameHandleImpl>(name);
}

CAutoPtr<ReentProtect> GetNamedReentProtect(const std::wstring& name) {
    return GetHandle<ReentProtectByNameHandleImpl>(name);
}

}  // namespace ZQSTD
