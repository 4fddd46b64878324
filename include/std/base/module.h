#pragma once

#include <atomic>
#include <cstdint>

#include "std/thr/critical_section.h"

namespace ZQSTD {

/// The count behind a module's pair of entry points. All starts and stops run under the one module lock, and
/// the work may start or stop other modules.
///
///     constinit ZQSTD::CountedModule g_module;
///     void FOO_Init() { g_module.Start([] { ... }); }
class CountedModule {
public:
    /// Runs `work` at the first start. If it throws, the module stays stopped.
    template <class Work>
    void Start(Work work) {
        const AutoCriticalSectionRaw lock(ModuleLock());
        if (m_starts++ != 0)
            return;
        try {
            work();
        } catch (...) {
            --m_starts;
            throw;
        }
    }

    /// Runs `work` at the last stop. A stop without a start does nothing.
    template <class Work>
    void Stop(Work work) {
        const AutoCriticalSectionRaw lock(ModuleLock());
        if (m_starts > 0 && --m_starts == 0)
            work();
    }

    bool IsStarted() const { return m_starts > 0; }

private:
    std::atomic<int32_t> m_starts{0};
};

/// The number of a module's live objects, which its last stop waits for.
class ModuleCounter {
public:
    /// Never gives up, not even after a shutdown request.
    void WaitForZero() const;

    int32_t Count() const { return m_objects; }

private:
    friend class ModuleClass;
    std::atomic<int32_t> m_objects{0};
};

/// Base or member of an object that counts among its module's live objects.
class ModuleClass {
public:
    explicit ModuleClass(ModuleCounter& counter) : m_counter(counter) { ++m_counter.m_objects; }
    ModuleClass(const ModuleClass&) = delete;
    ModuleClass& operator=(const ModuleClass&) = delete;
    ~ModuleClass() { --m_counter.m_objects; }

private:
    ModuleCounter& m_counter;
};

/// Keeps a module started for a scope.
class ModuleScope {
public:
    ModuleScope(void (*start)(), void (*stop)()) : m_stop(stop) { start(); }
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;
    ~ModuleScope() { m_stop(); }

private:
    void (*m_stop)();
};

}  // namespace ZQSTD
