/*
 * Exercises the upkeep of a pooled connection storage against a real PostgreSQL server: limits per
 * category, removal of idle connections, hang reports and cancelling. The tests leave idle
 * connections behind with OpenIdle, hold others through leases, move the clock by hand and call
 * the worker or the watchdog directly. HasSessions then asks the server how many of the recorded
 * sessions remain.
 */
#include <future>

#include "platform/process.h"
#include "server/srvinst/server_flags.h"
#include "tests/server/db/storage_fixture.h"

namespace ZQDB {
namespace {

constexpr uint32_t kHourMs = 3'600'000;

class Upkeep : public StorageFixture {
protected:
    Upkeep() { Open(StorageMode::Pooled); }

    // Holds all leases until it returns; freed one by one, a single pooled connection could serve
    // every request. The session ids add up across calls.
    void OpenIdle(int32_t category, int count) {
        std::list<Lease> leases;
        for (int i = 0; i < count; ++i)
            m_sessions += "," + std::to_string(leases.emplace_back(m_storage, category).Session());
    }

    /// Whether that many of them are left. The server takes a moment to see a connection go.
    bool HasSessions(int count) const {
        return support::WaitUntil(
            [&] {
                return m_server.Sql("SELECT count(*) FROM pg_stat_activity WHERE pid IN (" + m_sessions + ")") ==
                       std::to_string(count);
            },
            10'000);
    }

private:
    // No server process has this id; it keeps the IN list valid before the first OpenIdle.
    std::string m_sessions = "0";
};

TEST_F(Upkeep, LimitsAreCheckedStoredAndApplied) {
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_storage->GetLimit(4));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_storage->SetLimit(0, 1));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_storage->SetLimit(LimitGui, 0));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_storage->WaitForLimits(-2));

    EXPECT_FALSE(m_storage->SetLimit(LimitGui, 1));
    EXPECT_TRUE(m_storage->SetLimit(LimitGui, 1));
    EXPECT_EQ(m_storage->GetLimit(LimitGui), 1);
    EXPECT_EQ(m_storage->GetLimit(LimitLongWorkers), 10);
    EXPECT_EQ(ZQSRV::LoadServerFlag(L"ZQDB_OP_LIMIT_#3", 0), 1);
    const Lease only(m_storage, DBCT_CATEGORY_GUI);
    EXPECT_ERROR(ZQSTD::ErrTimeout, Lease(m_storage, DBCT_CATEGORY_GUI, 0));
}

TEST_F(Upkeep, WaitForLimitsClosesIdleConnectionsAndWaitsForBusyOnes) {
    OpenIdle(kCategoryOrdinary, 4);
    const Lease first(m_storage);
    Lease second(m_storage);
    m_storage->SetLimit(LimitOrdinary, 1);
    // Two connections are idle and two lent. Even without time to wait, the call closes the idle
    // pair, but the two lent ones still exceed the limit of 1, hence false.
    EXPECT_FALSE(m_storage->WaitForLimits(0));
    EXPECT_EQ(m_clock.SkippedMs(), 0U);
    EXPECT_TRUE(HasSessions(2));
    EXPECT_FALSE(m_storage->WaitForLimits(60'000));

    auto within = std::async(std::launch::async, [this] { return m_storage->WaitForLimits(kNoTimeout); });
    second.Free();
    EXPECT_TRUE(within.get());
    EXPECT_TRUE(HasSessions(1));
}

TEST_F(Upkeep, TheCleanUpGivesEachCategoryItsTimeAndKeepsTheOrdinaryMinimum) {
    OpenIdle(kCategoryOrdinary, 5);
    OpenIdle(DBCT_CATEGORY_GUI, 2);
    OpenIdle(DBCT_CATEGORY_LONGWORKER, 2);
    const Lease busy(m_storage, DBCT_CATEGORY_LONGWORKER);

    // Pairs of time to skip and sessions left. At 10,001 ms the idle long worker is gone (9 to 8)
    // while the lent one stays, at 60,001 ms both GUI connections are (8 to 6), and at 300,001 ms
    // the ordinary ones have shrunk from 5 to 3, which with the lent long worker makes 4.
    const std::pair<uint32_t, int> steps[] = {{0, 9}, {10'001, 8}, {30'000, 8}, {20'000, 6}, {200'000, 6}, {40'000, 4}};
    for (const auto& [laterMs, sessions] : steps) {
        m_clock.Skip(laterMs);
        m_storage->RunWorker(DbConnStorageImpl::kCleanupWorkerId);
        EXPECT_TRUE(HasSessions(sessions)) << m_clock.SkippedMs();
    }

    m_storage->SetLimit(LimitGui, 1);
    EXPECT_ERROR(0, Lease(m_storage, DBCT_CATEGORY_GUI, 0));
}

TEST_F(Upkeep, AnOrdinaryConnectionMayBeIdleForExactlyFiveMinutes) {
    // Frozen before the connections open, so that their idle time is exactly the skipped time and
    // one millisecond decides.
    support::FrozenClock clock;
    OpenIdle(kCategoryOrdinary, 5);
    const support::TraceCapture trace(4);
    constexpr std::string_view kRemoved = "idle DB connection has been removed";

    clock.Skip(300'000);
    m_storage->RunWorker(DbConnStorageImpl::kCleanupWorkerId);
    EXPECT_EQ(trace.Count(kRemoved), 0U);
    clock.Skip(1);
    m_storage->RunWorker(DbConnStorageImpl::kCleanupWorkerId);
    EXPECT_EQ(trace.Count(kRemoved), 1U);
    EXPECT_TRUE(HasSessions(3)) << "the ordinary minimum stays";
}

TEST_F(Upkeep, TheWatchdogWaitsOneHourOrFourHoursForALongWorker) {
    const std::pair<int32_t, uint32_t> limits[] = {
        {kCategoryOrdinary, kHourMs},
        {DBCT_CATEGORY_LONGWORKER, 4 * kHourMs},
    };
    for (const auto& [category, limitMs] : limits) {
        // Created ahead of the lease, so that the lent time equals the skipped time: an ordinary
        // connection is reported at 3,600,001 ms, a long worker at 14,400,001 ms.
        support::FrozenClock clock;
        const Lease held(m_storage, category);
        const auto reportsAfter = [&](uint32_t ms) {
            const support::ReportCapture reports;
            clock.Skip(ms);
            m_storage->WatchdogCheck();
            return reports.From(kModule);
        };
        EXPECT_TRUE(reportsAfter(limitMs).empty()) << limitMs;
        const auto hangs = reportsAfter(1);
        ASSERT_EQ(hangs.size(), 1U) << limitMs;
        EXPECT_THAT(hangs[0].text, testing::EndsWith(" for " + std::to_string(limitMs + 1) + " milliseconds."));
    }
}

TEST_F(Upkeep, TheWatchdogReportsOneConnectionThatFinishesNoStatement) {
    const auto hangsAfter = [this](uint32_t ms) {
        const support::ReportCapture reports;
        m_clock.Skip(ms);
        m_storage->WatchdogCheck();
        return reports.From(kModule);
    };
    OpenIdle(DBCT_CATEGORY_GUI, 1);
    const Lease longWorker(m_storage, DBCT_CATEGORY_LONGWORKER);
    const ConnectionPtr connection = Acquire();
    const AutoUnlock lock(connection);

    const auto hangs = hangsAfter(kHourMs + 1);
    ASSERT_EQ(hangs.size(), 1U);
    EXPECT_EQ(hangs[0].severity, ZQSTD::SeverityError);
    EXPECT_THAT(hangs[0].text, testing::MatchesRegex(ZQSTD::WideToUtf8(ZQSTD::Format(
                                   L"Possible hang: A connection to the database has been locked by the thread %x "
                                   L"for 36[0-9]{5} milliseconds.",
                                   platform::ThreadId()))));

    m_clock.Skip(2 * kHourMs);
    // A finished statement restarts the count; without it the next check would see three and a
    // half hours.
    connection->ExecuteCommand(L"SELECT 1");
    EXPECT_TRUE(hangsAfter(kHourMs / 2).empty());
    connection->ExecuteCommand(L"SELECT 1");
    // The long worker has now been lent for just over four hours (1 + 2 + 0.5 + 0.5), while the
    // ordinary connection ran a statement half an hour ago. After one more hour both are over
    // their limits, yet the check makes a single report.
    EXPECT_EQ(hangsAfter(kHourMs / 2).size(), 1U);
    EXPECT_EQ(hangsAfter(kHourMs).size(), 1U);
}

TEST_F(Upkeep, CancelAllBusyKillsLentSessionsWhichAreThenRecreated) {
    auto sleeper = std::async(std::launch::async, [this] {
        return support::CodeOf([this] { Acquire(DBCT_CATEGORY_LONGWORKER)->ExecuteCommand(L"SELECT pg_sleep(600)"); });
    });
    // The statement must be running before the cancelling; otherwise the sleeper could get its
    // connection afterwards and sleep for 600 seconds.
    ASSERT_TRUE(support::WaitUntil(
        [this] { return m_server.Sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") == "1"; }));
    Lease quiet(m_storage, DBCT_CATEGORY_GUI);
    const int64_t quietSession = quiet.Session();
    // These two are back in the pool before the cancelling and survive it, unlike the quiet lease,
    // which runs nothing but is lent.
    OpenIdle(kCategoryOrdinary, 2);

    m_storage->CancelAllBusy(kNoTimeout);
    EXPECT_EQ(sleeper.get(), ERR_CONNECTION_BROKEN);
    quiet.Free();
    EXPECT_NE(Session(Acquire(DBCT_CATEGORY_GUI)), quietSession);
    EXPECT_TRUE(HasSessions(2));
}

}  // namespace
}  // namespace ZQDB
