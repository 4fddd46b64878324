/*
 * Checks how a storage notices dead server connections and what it does then: test the idle ones,
 * recreate the broken ones, or give up and shut the process down. Sessions are killed or the
 * server stopped from outside, and the clock is moved to bring on tests and replacements that
 * depend on time. Comparing session ids tells a kept connection from a new one.
 */
#include <future>

#include "std/base/shutdown.h"
#include "tests/server/db/storage_fixture.h"

namespace ZQDB {
namespace {

using Liveness = StorageFixture;

TEST_F(Liveness, AConnectionKilledWhileIdleIsFoundByTheNextDeepTest) {
    Open();
    const int64_t killed = Session(Acquire());
    Kill(killed);
    // Soon after its last use a connection is lent untested, so the dead session is still handed
    // out.
    EXPECT_EQ(Lease(m_storage).Session(), killed);

    // One millisecond past three minutes of idling brings on the deep test. Recreating the
    // connection then adds 20000 ms of pauses, 200001 in all.
    m_clock.Skip(180'001);
    EXPECT_NE(Session(Acquire()), killed);
    EXPECT_EQ(m_clock.SkippedMs(), 180'001U + 20'000U);
}

TEST_F(Liveness, OneBrokenConnectionHasAllOthersTested) {
    OpenWithLimit(3);
    Lease broken(m_storage);
    Lease alsoKilled(m_storage);
    Lease healthy(m_storage);
    const int64_t healthySession = healthy.Session();
    Kill(broken.Session());
    Kill(alsoKilled.Session());
    // Goes back without having been used since the kill, so the storage can learn of its death
    // only by testing it.
    alsoKilled.Free();
    healthy.Free();
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, broken.Run(L"SELECT 1"));
    broken.Free();

    const Lease all[] = {Lease(m_storage), Lease(m_storage), Lease(m_storage)};
    std::vector<int64_t> sessions;
    for (const Lease& lease : all) {
        EXPECT_ERROR(0, lease.Run(L"SELECT 1"));
        sessions.push_back(lease.Session());
    }
    // The test of the others must leave a working session in place, not replace all three.
    EXPECT_THAT(sessions, testing::Contains(healthySession));
}

TEST_F(Liveness, RecreationGoesOnUntilTheServerIsBack) {
    class ServerReturns : public ZQSTD::TickCount {
    public:
        // Time stands still, so the two-minute limit on recreation cannot be reached; only the
        // third pause ends the outage.
        uint64_t GetTicks64() override { return 0; }
        bool Skip(uint32_t) override {
            if (++pauses == 3)
                support::PostgresServer::Shared().Restart();
            return true;
        }
        int pauses = 0;
    } clock;
    ZQSTD::SetTickSource(&clock);

    Open();
    const ConnectionPtr connection = Acquire();
    Session(connection);
    m_server.Stop();
    // The query that met the break still fails, but the same object works again afterwards.
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, Session(connection));
    EXPECT_EQ(clock.pauses, 3);
    EXPECT_EQ(Number(connection, L"SELECT 1"), 1);
    // The local clock is about to go, while the fixture's destructor still has a storage to close.
    ZQSTD::SetTickSource(&m_clock);
}

TEST_F(Liveness, TwoMinutesWithoutAConnectionEndTheStorageAndTheProcess) {
    EXPECT_EQ(InChild([this] {
                  Open();
                  Lease lease(m_storage);
                  const support::TraceCapture trace(4);
                  auto waiter =
                      std::async(std::launch::async, [this] { return support::CodeOf([this] { Lease{m_storage}; }); });
                  support::WaitUntil([&] { return trace.Contains("Starting Waiting for acquiring"); });
                  Kill(lease.Session());
                  RefuseConnections(true);
                  EXPECT_ERROR(ERR_CONNECTION_BROKEN, lease.Run(L"SELECT 1"));
                  lease.Free();

                  // Allows 20 seconds either side of the nominal 120000 ms, as the pauses need not
                  // add up exactly.
                  EXPECT_GT(m_clock.SkippedMs(), 100'000U);
                  EXPECT_LE(m_clock.SkippedMs(), 140'000U);
                  EXPECT_EQ(waiter.get(), ZQSTD::ErrCanceled);
                  EXPECT_ERROR(ZQSTD::ErrUnavailable, Acquire());
                  EXPECT_TRUE(ZQSTD_GetShutdownFlag());
              }),
              0);
    RefuseConnections(false);
}

TEST_F(Liveness, NothingIsRecreatedOnceTheDatabaseHasFailed) {
    EXPECT_EQ(InChild([this] {
                  Open();
                  Kill(Session(Acquire()));
                  SetDatabaseFailed();
                  m_clock.Skip(180'001);
                  EXPECT_ERROR(ZQSTD::ErrCanceled, Acquire()->Lock());
                  // No pause was added to the skipped time, so recreation was not even tried.
                  EXPECT_EQ(m_clock.SkippedMs(), 180'001U);
              }),
              0);
}

TEST_F(Liveness, OnlyAPooledStorageReplacesOldConnections) {
    constexpr uint32_t kDayMs = 24 * 3'600'000;
    for (const StorageMode mode : {StorageMode::SingleConnection, StorageMode::Pooled}) {
        Open(mode);
        const int64_t first = Session(Acquire());
        m_clock.Skip(kDayMs);
        EXPECT_EQ(Session(Acquire()) != first, mode == StorageMode::Pooled);
        Close();
    }
    // Exactly two days means that replacing an old connection took no pause, unlike recreating a
    // broken one.
    EXPECT_EQ(m_clock.SkippedMs(), 2U * kDayMs);
}

}  // namespace
}  // namespace ZQDB
