#pragma once

#include <atomic>
#include <mutex>

#include "std/thr/object_lock.h"

namespace ZQSTD {

/// A pointer through which any thread may call, and which changes only while no call is running.
/// Calls that arrive during a change are dropped.
template <class Pointer>
class CallGate {
public:
    void Open() {
        const std::lock_guard lock(m_changes);
        m_open = true;
        Swap(nullptr);
    }

    void Close() {
        const std::lock_guard lock(m_changes);
        m_open = false;
        Swap(nullptr);
    }

    /// False, and no change, while the gate is closed.
    bool Replace(Pointer target) {
        const std::lock_guard lock(m_changes);
        if (m_open)
            Swap(target);
        return m_open;
    }

    bool IsOpen() const { return m_open; }
    Pointer Get() const { return m_target; }

    /// Runs `action(target)`; false when there is none to be had.
    template <class Action>
    bool Call(Action action) {
        const AutoObjectLock use(m_calls);
        const Pointer target = m_target;
        if (!use || !target)
            return false;
        action(target);
        return true;
    }

private:
    void Swap(Pointer target) {
        m_calls.Disallow();
        m_calls.Wait();
        m_target = target;
        m_calls.Allow();
    }

    std::mutex m_changes;
    ObjectLock m_calls{CommonLock()};
    std::atomic<Pointer> m_target{nullptr};
    std::atomic<bool> m_open{false};
};

}  // namespace ZQSTD
