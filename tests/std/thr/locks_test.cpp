/*
 * Puts the locks, semaphores and the per-thread store under real contention, with several threads
 * or a child process competing for the same name. Counters that are deliberately not atomic reveal
 * a lock that fails to exclude, since lost increments change the total. Named objects come from a
 * registry that lives with the runtime, so tests that stop the runtime either do it in a child
 * process or start it again before they end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "std/base/runtime.h"
#include "std/thr/named_locks.h"
#include "std/thr/object_lock.h"
#include "std/thrstore/thread_store.h"
#include "tests/support/errors.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace ZQSTD {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

// Returns only when each thread is done, because the jthreads join as the vector is destroyed.
// Callers can therefore read plain counters afterwards without a lock.
void RunOnThreads(const std::function<void()>& body) {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(body);
}

TEST(ObjectLock, RefusesNewUsesAndWaitsForRunningOnes) {
    ObjectLock lock;
    // A new lock refuses uses until Allow is called.
    EXPECT_FALSE(AutoObjectLock(lock));
    lock.Allow();
    ASSERT_TRUE(lock.Lock());
    bool finished = false;
    const std::jthread user([&] {
        // Holds the use taken above until new ones are refused, which happens once the main thread
        // has called Disallow. Only then does it set the flag and unlock, so a Wait that returned
        // early would find the flag still false.
        support::WaitUntil([&] { return !AutoObjectLock(lock); });
        finished = true;
        lock.Unlock();
    });
    EXPECT_TRUE(lock.Disallow());
    lock.Wait();
    EXPECT_TRUE(finished);
}

TEST(NamedLocks, ExcludeByNameWhileHandlesComeAndGo) {
    int bySection = 0;
    int bySemaphore = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Fetched and dropped in each round, so that the named object may go away and be made
            // again while other threads ask for it. Fetching it once outside the loop would leave
            // that untested.
            const auto semaphore = GetNamedSemaphore(L"name");
            semaphore->Wait(-1);
            ++bySemaphore;
            semaphore->Post();
            const AutoCriticalSection lock(GetNamedCriticalSection(L"name"));
            ++bySection;
        }
    });
    EXPECT_EQ(bySection, kThreads * kRounds);
    EXPECT_EQ(bySemaphore, kThreads * kRounds);
    // Names that differ only in case mean different locks.
    EXPECT_NE(GetNamedCriticalSection(L"name"), GetNamedCriticalSection(L"Name"));
}

TEST(NamedLocks, AreRefusedWhileTheRuntimeIsStopped) {
    // Stopping the runtime in a child process leaves it running for the other tests here; the exit
    // code carries the result back.
    support::Child stopped([] {
        ZQSTD_Deinitialize();
        return support::CodeOf([] { GetNamedCriticalSection(L"name"); }) == ErrNotInitialized ? 0 : 1;
    });
    EXPECT_EQ(stopped.Wait(), 0);
}

TEST(NamedLocks, ShareReadersKeepWritersAloneAndRefuseReentry) {
    int written = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kRounds; ++i) {
            const auto lock = GetNamedReadWriteLock(L"name");
            lock->Enter();
            ++written;
            lock->Leave();
            lock->EnterShared();
            EXPECT_LE(written, kThreads * kRounds);
            lock->LeaveShared();
        }
    });
    EXPECT_EQ(written, kThreads * kRounds);

    const auto reader = GetNamedReadWriteLock(L"name");
    reader->EnterShared();
    std::atomic<bool> alsoInside = false;
    const std::jthread second([&] {
        const auto same = GetNamedReadWriteLock(L"name");
        same->EnterShared();
        alsoInside = true;
        same->LeaveShared();
    });
    // Expected, not asserted: leaving the test here would skip LeaveShared, and joining the second
    // thread could then wait forever.
    EXPECT_TRUE(support::WaitUntil([&] { return alsoInside.load(); }, 10'000)) << "a second reader waited";
    reader->LeaveShared();

    const auto guard = GetNamedReentProtect(L"work");
    ASSERT_TRUE(guard->TryEnter());
    // The refusal holds for the thread that is already inside and for a handle fetched anew, since
    // the name decides, not the handle.
    EXPECT_FALSE(GetNamedReentProtect(L"work")->TryEnter());
    EXPECT_TRUE(GetNamedReentProtect(L"other")->TryEnter());
    guard->Leave();
    EXPECT_TRUE(GetNamedReentProtect(L"work")->TryEnter());
    EXPECT_EQ(GetNamedReentProtect(L"work"), guard);
}

TEST(NamedLocks, MayOutliveTheirRegistry) {
    // Held across the shutdown, so the final release happens when the registry is already gone.
    CAutoPtr<CriticalSection> last = GetNamedCriticalSection(L"name");
    ZQSTD_Deinitialize();
    last.Release();
    // Later tests in this process need the runtime again.
    ZQSTD_Initialize();
}

TEST(Semaphore, CountsAndTimesOut) {
    // Runs once without a name and once with one that holds both kinds of slash. Of the initial
    // count of 2 two waits succeed, a third fails at once, and one with a limit gives up after 20
    // ms.
    for (const wchar_t* name : {L"", L"Global\\two/counts"}) {
        const auto semaphore = MakeObject<SemaphoreImp>(2, false, name);
        EXPECT_TRUE(semaphore->Wait(0));
        EXPECT_TRUE(semaphore->Wait(0));
        EXPECT_FALSE(semaphore->Wait(0));
        EXPECT_FALSE(semaphore->Wait(20));
        const std::jthread poster([&] { semaphore->Post(); });
        EXPECT_TRUE(semaphore->Wait(-1));
    }
}

TEST(Semaphore, NamedOneComesFreeWhenItsHolderIsKilled) {
    const support::TempDir dir;
    support::Child holder([&] {
        const auto semaphore = MakeObject<SemaphoreImp>(1, false, L"Global\\held");
        semaphore->Wait(-1);
        // Written after the wait has succeeded, so the file tells the parent that the semaphore is
        // really held.
        support::WriteFile(dir.Path("held"), "");
        return ::pause();
    });
    ASSERT_TRUE(support::WaitUntil([&] { return support::Exists(dir.Path("held")); }));
    const auto semaphore = MakeObject<SemaphoreImp>(1, false, L"Global\\held");
    EXPECT_FALSE(semaphore->Wait(10));
    // SIGKILL can't be caught, so no destructor runs in the child and the count has to come back
    // without its help.
    holder.Signal(SIGKILL);
    EXPECT_TRUE(semaphore->Wait(60'000));
}

TEST(ThreadStore, KeepsEachThreadsObjectsApart) {
    const CAutoPtr<ThreadStore> store = GetThreadStore();
    const support::TraceCapture trace(1);
    RunOnThreads([&] {
        const CAutoPtr<ZQBase> mine = NewCriticalSection();
        store->AddObject(L"x", mine);
        // This name isn't counted by the cleanup: two objects are added, yet the trace reports one
        // deleted per thread.
        store->AddObject(L".ZQSTD_TS_OWN", mine);
        EXPECT_ERROR(ErrThreadParamExists, store->AddObject(L"x", mine));
        CAutoPtr<ZQBase> found;
        store->GetObject(L"x", found.Out());
        EXPECT_EQ(found, mine);

        store->CleanupThread(true);
        // The variable still holds its own reference after the cleanup, so it is emptied before it
        // is used as an output again.
        found.Release();
        EXPECT_ERROR(ErrThreadParamMissing, store->GetObject(L"x", found.Out()));
        // After a cleanup the name is free again, where adding it twice was refused before.
        store->AddObject(L"x", mine);
        store->RemoveObject(L"x", found.Out());
        EXPECT_EQ(found, mine);
        EXPECT_FALSE(store->IsObjectExist(L"x"));
    });
    EXPECT_EQ(trace.Count("TLS cleanup: 1 objects deleted"), size_t{kThreads});
    EXPECT_ERROR(ErrBadParameter, store->IsObjectExist(L""));
}

}  // namespace
}  // namespace ZQSTD
