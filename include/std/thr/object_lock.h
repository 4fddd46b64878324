#pragma once

#include "std/thr/critical_section.h"

namespace ZQSTD {

/// Counts the callers inside a shared object, so that its owner can turn new ones away and wait for the rest:
/// Disallow, Wait, replace or destroy, Allow. It starts out refusing. No section is held during a use.
class ObjectLock {
public:
    /// Keeps its fields under `section`, or under one of its own.
    explicit ObjectLock(CriticalSection* section = nullptr);
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void Allow();

    /// Returns whether uses were allowed.
    bool Disallow();

    /// Returns when no use is left. Never gives up, not even after a shutdown request.
    void Wait();

    /// Begins a use when that is allowed. Unlock ends it.
    [[nodiscard]] bool Lock();
    void Unlock();

private:
    int32_t m_users = 0;
    CAutoPtr<CriticalSection> m_section;
    bool m_allowed = false;
};

/// One use of a guarded object. False when the use was refused: the caller must then leave the object alone.
class AutoObjectLock {
public:
    explicit AutoObjectLock(ObjectLock& lock) : m_lock(lock), m_locked(lock.Lock()) {}
    AutoObjectLock(const AutoObjectLock&) = delete;
    AutoObjectLock& operator=(const AutoObjectLock&) = delete;
    ~AutoObjectLock() {
        if (m_locked)
            m_lock.Unlock();
    }

    explicit operator bool() const { return m_locked; }

    /// Lets the use outlive the scope. The caller ends it with ObjectLock::Unlock.
    void Keep() { m_locked = false; }

private:
    ObjectLock& m_lock;
    bool m_locked;
};

}  // namespace ZQSTD
