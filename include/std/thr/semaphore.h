#pragma once

#include <memory>

#include "std/base/object.h"

namespace ZQSTD {

class Semaphore : public ZQBase {
public:
    /// Takes one count; false when none came in time. A negative time-out is no limit.
    virtual bool Wait(int32_t timeoutMs) = 0;
    virtual void Post() = 0;
};

/// A semaphore of this process or, with a name, of the whole machine. Create it with MakeObject.
///
/// A named one is a set of lock files, one for each count, so a count comes back when its holder dies. It needs a
/// positive initial count, and a Post gives back only what the same object took.
class SemaphoreImp : public Semaphore {
public:
    /// With `bInterruptible`, a shutdown request ends a wait with ZQSTD 1195.
    SemaphoreImp(int32_t initialCount, bool bInterruptible, const wchar_t* name);
    ~SemaphoreImp() override;

    bool Wait(int32_t timeoutMs) override;
    void Post() override;

    class Counts;

private:
    std::unique_ptr<Counts> m_counts;
    bool m_interruptible;
};

}  // namespace ZQSTD

/// An unnamed semaphore whose waits a shutdown does not cut short.
void ZQSTD_CreateSemaphore(ZQSTD::Semaphore** ppSem, int32_t initialCount);
