/*
 * Checks the semaphores that are built on lock files, within one process and between several.
 * Every object made by Create has a hold of its own, so objects on the same path compete like
 * separate processes. Waiting runs on a fake clock, which makes long timeouts instant and lets a
 * test prove that a call did not wait. Children serve where a holder is killed or process-wide
 * state changes.
 */
#include "std/io/file_semaphore.h"

#include <unistd.h>

#include <csignal>
#include <list>

#include "std/base/shutdown.h"
#include "std/conf/config_flags.h"
#include "std/startup/product_paths.h"
#include "tests/std/io/fixture.h"
#include "tests/support/fake_clock.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using support::Exists;

class LockFiles : public FolderTest {
protected:
    static CAutoPtr<FileSemaphoreNoReadLock> Create(const std::wstring& path) {
        CAutoPtr<FileSemaphoreNoReadLock> semaphore;
        ZQSTD_CreateFileSemaphoreNoReadLock(path, semaphore.Out());
        return semaphore;
    }

    const support::FakeClock m_clock;
    const Path m_path = At("x.lck");
};

TEST_F(LockFiles, AdmitManyReadersOrOneWriter) {
    const auto first = Create(m_path);
    const auto second = Create(m_path);
    const auto third = Create(m_path);
    first->Enter(true, 0);
    second->Enter(true, 0);
    EXPECT_EQ(first->GetState(), kHeldShared);
    // An object holds the lock once at most; entering again is refused even for reading.
    EXPECT_ERROR(ErrAssertionFailed, first->Enter(true, 0));
    first->Leave();
    // Leaving without having entered does no harm: the file stays because "second" still holds it.
    third->Leave();
    EXPECT_TRUE(Exists(m_path));
    // A remaining reader keeps the writer out, and a timeout of 0 fails without waiting.
    EXPECT_FAILURE(ErrTimeout, 0, LocFileIo, first->Enter(false, 0));
    EXPECT_EQ(m_clock.SkippedMs(), 0u);
    // The last holder to leave removes the file.
    second->Leave();
    EXPECT_FALSE(Exists(m_path));

    first->EnterForDelete(0);
    EXPECT_EQ(first->GetState(), kHeldExclusive);
    EXPECT_ERROR(ErrTimeout, second->Enter(true, 600'000));
    // Ten minutes of fake time, with a tenth either way for the steps of the wait.
    EXPECT_NEAR(static_cast<double>(m_clock.SkippedMs()), 600'000, 60'000);
    EXPECT_EQ(second->GetState(), kNotHeld);
    // A child sets the shutdown flag, so the other tests do not see it. Even a wait without a
    // timeout then ends, with ErrUnavailable.
    InChild([&] {
        ZQSTD_SetShutdownFlag();
        EXPECT_ERROR(ErrTimeout, second->Enter(true, 1000));
        EXPECT_ERROR(ErrUnavailable, QueryAs<FileSemaphoreNoReadLock2>(second)->Enter2(true, kNoLockTimeout, true));
    });
}

TEST_F(LockFiles, KeepACountExactBetweenProcesses) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 150;
    const Path counter = At("counter");
    support::WriteFile(counter, "0");
    const auto count = [&] {
        for (int round = 0; round < kRounds; ++round) {
            {
                // Reading, adding and writing back is one exclusive step. Two processes that both
                // read 41 would both write 42, and the total would miss 6 * 150 = 900.
                const AutoFileSemaphore lock(m_path, false, kNoLockTimeout);
                support::WriteFile(counter, std::to_string(std::stoi(support::ReadFile(counter)) + 1));
            }
            const AutoFileSemaphore lock(m_path, true, kNoLockTimeout);
            // An empty counter would mean that a reader got in while a writer was replacing the
            // file.
            if (support::ReadFile(counter).empty())
                return 1;
        }
        return 0;
    };
    // A list builds each child in place and does not move it when more are added.
    std::list<support::Child> children;
    for (int i = 0; i < kProcesses; ++i)
        children.emplace_back(count);
    for (support::Child& child : children)
        EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(support::ReadFile(counter), std::to_string(kProcesses * kRounds));
}

TEST_F(LockFiles, EndWithAKilledHolder) {
    support::Child holder([&] {
        const AutoFileSemaphore lock(m_path, false, 0);
        // Planted after the lock is taken, so its appearance tells the parent that the lock is
        // held.
        Plant({{"held", ""}});
        return ::pause();
    });
    ASSERT_TRUE(support::WaitUntil([&] { return Exists(At("held")); }));
    EXPECT_ERROR(ErrTimeout, Create(m_path)->Enter(true, 0));
    // SIGKILL runs no destructors: the lock ends with the process, but its file stays.
    holder.Signal(SIGKILL);
    holder.Wait();
    EXPECT_ERROR(0, Create(m_path)->Enter(false, 0));
    // The semaphore above was destroyed without Leave, which also keeps the file. Leave on a new
    // object, with no holder left, clears it away.
    EXPECT_TRUE(Exists(m_path));
    Create(m_path)->Leave();
    EXPECT_FALSE(Exists(m_path));
}

TEST_F(LockFiles, FailAtOnceWhenTheyCanNeverBeTaken) {
    Plant({{"sealed", "/"}, {"link", "-> victim"}, {"fifo", "|"}});
    AsOrdinaryUser([&] {
        ::chmod(At("sealed").c_str(), 0555);
        EXPECT_FAILURE(ErrSystem, 5, LocFileIo, Create(At("sealed/x"))->Enter(true, 1000));
        EXPECT_FAILURE(ErrNoSuchPath, 0, LocFileIo, Create(At("no/x"))->Enter(true, 1000));
        EXPECT_ERROR(ErrSystem, Create(At("link"))->Enter(false, 1000));
        EXPECT_ERROR(ErrAccessDenied, Create(At("fifo"))->Enter(false, 1000));
        // Long timeouts were given, yet none of these errors is worth waiting for.
        EXPECT_EQ(m_clock.SkippedMs(), 0u);
    });
    // The link was not followed, or its target would have been created.
    EXPECT_FALSE(Exists(At("victim")));
}

TEST_F(LockFiles, OfTheClusterDiskAreMirroredInTestMode) {
    using namespace std::string_literals;
    const support::FreshProfile profile;
    // The child keeps the restarted runtime and the saved mount flag away from the other tests.
    InChild([&] {
        GetConfigFlagsPtr(L".core", L".independent", L"zqfoc", FlagsRoot_Local)
            ->SaveFlag(L"zqfoc_data_mount", L"/Cluster/");
        RestartRuntime();
        EXPECT_EQ(Create(L"/cluster/a.lck")->GetFileName(), L"/cluster/a.lck");

        const support::ScopedEnv testMode("ZQVT_UNIT_TEST", "1");
        RestartRuntime();
        // Test mode leaves paths off the cluster disk as they are.
        EXPECT_EQ(Create(m_path)->GetFileName(), m_path.wide);
        const auto lock = Create(L"/cluster/a.lck");
        // The subfolder is named by the last two digits of the file name, here 03.
        const std::wstring mirror = GetDefaultDataDir(true) + L".fslocks/03/C8879C7277756BB2B0F7B6B20D061A03";
        ASSERT_EQ(lock->GetFileName(), mirror);
        // Longer than what the lock writes, so leftover bytes would show if the file were not cut.
        support::WriteFile(WideToAnsi(mirror), std::string(100, 'x'));
        lock->Enter(false, 0);
        // The s suffix keeps the zero bytes; a plain literal would end at the first.
        EXPECT_EQ(support::ReadFile(WideToAnsi(mirror)), "\x87\xC5\x08\x6E\x0E\0\0\0/cluster/a.lck\x3D\x9C\xAA\xCF"s);
        // Case and doubled slashes do not matter: this names the file that "lock" already holds.
        EXPECT_ERROR(ErrTimeout, Create(L"/CLUSTER//a.lck")->Enter(true, 0));
    });
}

}  // namespace
}  // namespace io_test
