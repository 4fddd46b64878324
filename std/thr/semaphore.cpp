/*
 * Implements a counting semaphore over two kinds of store. Without a name the count lives in
 * memory under a mutex; with a name, a unit is an exclusive lock on a file, which other processes
 * on the machine can compete for. SemaphoreImp::Wait calls Take in short slices, checking the
 * clock and, if asked to, the shutdown event in between, and Post calls Give.
 */
#include "std/thr/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/system_error.h"
#include "std/time/clock.h"
#include "std/time/scope_timer.h"

namespace ZQSTD {

using std::chrono::milliseconds;

/// Where a semaphore keeps its counts.
class SemaphoreImp::Counts {
public:
    virtual ~Counts() = default;

    /// Waits no longer than `patience`, and may give up sooner.
    virtual bool Take(milliseconds patience) = 0;
    virtual void Give() = 0;
};

namespace {

/// How long a wait goes without looking at the clock and the shutdown event.
constexpr milliseconds kWaitSlice{50};
constexpr milliseconds kLockFilePoll{2};

void CheckSystemCall(platform::ErrorCode code) {
    if (code != platform::kSuccess)
        ZQSTD_ThrowErrorCode(nullptr, code, __FILE__, __LINE__, true);
}

class ProcessCounts final : public SemaphoreImp::Counts {
public:
    explicit ProcessCounts(int32_t count) : m_count(count) {}

    bool Take(milliseconds patience) override {
        std::unique_lock lock(m_mutex);
        // The predicate covers both spurious wake-ups and a post made before the wait began. With
        // zero patience this is a plain test.
        if (!m_posted.wait_for(lock, patience, [this] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }

    void Give() override {
        const std::lock_guard lock(m_mutex);
        // Tested before the increment, because overflow of a signed integer is undefined.
        if (m_count == INT32_MAX)
            ZQSTD_Terminate();
        ++m_count;
        m_posted.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    int32_t m_count;
};

class MachineCounts final : public SemaphoreImp::Counts {
public:
    MachineCounts(int32_t count, const wchar_t* name) : m_count(count) {
        CheckSystemCall(platform::NamedLockPath(WideToUtf8(name), m_path));
    }

    bool Take(milliseconds patience) override {
        // A unit is a file: with a count of 3 they are the path itself, then the path with "1" and
        // with "2" added. One that is locked elsewhere is passed over; other errors throw.
        for (int32_t i = 0; i < m_count; ++i) {
            platform::FileLock file;
            const platform::ErrorCode code =
                file.TryLock(i == 0 ? m_path : m_path + std::to_string(i), platform::FileLock::Mode::Exclusive);
            if (code == platform::kSharingViolation)
                continue;
            CheckSystemCall(code);
            const std::lock_guard lock(m_mutex);
            // The file stays locked as long as this object lives, so the list is the record of
            // units taken through this object.
            m_held.push_back(std::move(file));
            return true;
        }
        // Nothing signals that a file lock has come free, so this sleeps for 2 ms at most and
        // leaves the next attempt to Wait.
        std::this_thread::sleep_for(std::min(patience, kLockFilePoll));
        return false;
    }

    void Give() override {
        const std::lock_guard lock(m_mutex);
        // Units are interchangeable, so the one taken last is given back. With nothing held this
        // does nothing, so the total cannot grow past the initial count, as it can in
        // ProcessCounts.
        if (!m_held.empty())
            m_held.pop_back();
    }

private:
    int32_t m_count;
    std::string m_path;
    std::mutex m_mutex;
    std::vector<platform::FileLock> m_held;
};

std::unique_ptr<SemaphoreImp::Counts> MakeCounts(int32_t initialCount, const wchar_t* name) {
    // An unnamed semaphore may start at 0 and wait for its first Post. A named one needs at least
    // one file to lock.
    ZQSTD_CHECK(initialCount >= (IsEmpty(name) ? 0 : 1), initialCount);
    if (IsEmpty(name))
        return std::make_unique<ProcessCounts>(initialCount);
    return std::make_unique<MachineCounts>(initialCount, name);
}

}  // namespace

SemaphoreImp::SemaphoreImp(int32_t initialCount, bool bInterruptible, const wchar_t* name)
    : m_counts(MakeCounts(initialCount, name)), m_interruptible(bInterruptible) {}

SemaphoreImp::~SemaphoreImp() = default;

bool SemaphoreImp::Wait(int32_t timeoutMs) {
    const uint64_t start = ZQSTD_GetTickCount64();
    // The first attempt has zero patience and comes before the checks, so a free unit is taken
    // even with a timeout of 0 or during shutdown. A negative timeout waits without limit. With
    // 120 ms, an in-memory wait runs in slices of about 50, 50 and 20 ms and then returns false.
    for (milliseconds patience{0}; !m_counts->Take(patience);) {
        if (m_interruptible && WaitForShutdown(0))
            ZQSTD_ThrowAppPending(__FILE__, __LINE__);
        const milliseconds left(timeoutMs - static_cast<int64_t>(ZQSTD_GetTickCount64() - start));
        if (timeoutMs >= 0 && left.count() <= 0)
            return false;
        patience = timeoutMs < 0 ? kWaitSlice : std::min(left, kWaitSlice);
    }
    return true;
}

void SemaphoreImp::Post() {
    m_counts->Give();
}

}  // namespace ZQSTD

void ZQSTD_CreateSemaphore(ZQSTD::Semaphore** ppSem, int32_t initialCount) {
    const ZQDBG::CDbgTimeMeasurer3 timer(ZQSTD::kModule, "ZQSTD_CreateSemaphore", 5);
    ZQSTD_CHECK_OUT(ppSem);
    ZQSTD::MakeObject<ZQSTD::SemaphoreImp>(initialCount, false, nullptr).CopyTo(ppSem);
}
