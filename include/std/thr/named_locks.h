#pragma once

#include <string>

#include "std/thr/critical_section.h"
#include "std/thr/semaphore.h"

/// Locks of this process that are shared by name. One exists from the first request for its name until its last
/// reference goes. Case matters. The runtime base must be started.
namespace ZQSTD {

CAutoPtr<CriticalSection> GetNamedCriticalSection(const std::wstring& name);

/// It starts with one count.
CAutoPtr<Semaphore> GetNamedSemaphore(const std::wstring& name);

/// Held by many readers or by one writer. Not recursive: a thread that holds it may not enter it again.
class ReadWriteLock : public ZQBase {
public:
    virtual void EnterShared() = 0;
    virtual void LeaveShared() = 0;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

CAutoPtr<ReadWriteLock> GetNamedReadWriteLock(const std::wstring& name);

/// Keeps a piece of work from being entered again, by any thread, while it runs.
class ReentProtect : public ZQBase {
public:
    /// False, at once, while another holder is inside.
    virtual bool TryEnter() = 0;
    virtual void Leave() = 0;
};

CAutoPtr<ReentProtect> GetNamedReentProtect(const std::wstring& name);

}  // namespace ZQSTD
