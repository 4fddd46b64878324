/*
 * Checks who gets which connection from a storage, in what order, and what becomes of the callers
 * when a wait times out, a connect fails or the storage is destroyed. The usual pattern is to hold
 * the last free connection with a Lease, start more callers on their own threads, and free the
 * lease once the trace shows that they wait. That makes the order of arrival certain without
 * sleeping.
 */
#include <future>
#include <set>
#include <thread>

#include "std/base/shutdown.h"
#include "std/rpt/server_busy.h"
#include "tests/server/db/storage_fixture.h"

namespace ZQDB {
namespace {

// Differs from kCategoryOrdinary but draws on the same ordinary connections.
constexpr int32_t kOtherOrdinaryCategory = 0x20000;

class Lending : public StorageFixture {
protected:
    /// Runs `action` on a thread of its own and returns when that waits for a connection. The result is the code of
    /// its error.
    template <class Action>
    std::future<int> StartWaiting(Action action) {
        // The count is taken before the thread starts, because earlier waiters have left the same
        // line in the trace. Start one caller at a time, or another's line could end the wait. The
        // destructor of the returned future blocks until the action ends, so the connection must
        // come free before that.
        const auto waits = [this] { return m_trace.Count("Starting Waiting for acquiring"); };
        const size_t before = waits();
        auto result = std::async(std::launch::async, [action] { return support::CodeOf(action); });
        EXPECT_TRUE(support::WaitUntil([&] { return waits() > before; }));
        return result;
    }

    /// The order in which callers with these flags get the only connection, which was last used as `category`.
    std::string OrderOfService(int32_t category, std::initializer_list<int32_t> callers) {
        // Needs a limit of one connection: each caller appends its letter while it holds the
        // lease, which is what keeps the unguarded string from concurrent writes.
        std::string order;
        std::vector<std::future<int>> waiting;
        Lease held(m_storage, category);
        for (const int32_t flags : callers) {
            const char name = static_cast<char>('a' + waiting.size());
            waiting.push_back(StartWaiting([this, &order, flags, name] {
                const Lease lease(m_storage, flags);
                order += name;
            }));
        }
        held.Free();
        for (auto& caller : waiting)
            EXPECT_EQ(caller.get(), 0);
        return order;
    }

    support::TraceCapture m_trace{4};
};

TEST_F(Lending, CategoriesKeepTheirOwnConnectionsAndOrdinaryOnesShare) {
    Open(StorageMode::Pooled);
    // The lease ends with the call, so the connection is idle again before the next one is asked
    // for.
    const auto sessionOf = [this](int32_t flags) { return Lease(m_storage, flags).Session(); };
    const int64_t gui = sessionOf(DBCT_CATEGORY_GUI);
    const int64_t worker = sessionOf(DBCT_CATEGORY_LONGWORKER);
    const int64_t ordinary = sessionOf(kCategoryOrdinary);
    EXPECT_EQ((std::set{gui, worker, ordinary}).size(), 3U);
    EXPECT_EQ(sessionOf(DBCT_CATEGORY_GUI | 7), gui);
    EXPECT_EQ(sessionOf(kOtherOrdinaryCategory), ordinary);

    // The first lease takes the ordinary session, last used in this category, so the second caller
    // needs another one. Once both are idle, each category gets back the session it used last.
    Lease first(m_storage, kOtherOrdinaryCategory);
    const int64_t second = sessionOf(kCategoryOrdinary);
    first.Free();
    EXPECT_EQ(sessionOf(kOtherOrdinaryCategory), ordinary);
    EXPECT_EQ(sessionOf(kCategoryOrdinary), second);
}

TEST_F(Lending, AThreadGetsItsOwnObjectBackOnlyFromTheSamePooledStorage) {
    Open(StorageMode::Pooled);
    const ZQSTD::CAutoPtr<DbConnStorageImpl> first = m_storage;
    {
        const ConnectionPtr held = Acquire(DBCT_CATEGORY_GUI);
        // The object already held by this thread comes back although other flags are asked for;
        // another thread gets a different one.
        EXPECT_EQ(Acquire(), held);
        std::thread([&] { EXPECT_NE(Acquire(), held); }).join();

        // The first storage stays alive through the local pointer, so what is tested is the same
        // thread with two live storages.
        Open(StorageMode::Pooled);
        EXPECT_NE(Acquire(), held);
        Close();
        m_storage = first;
    }
    // With the GUI object let go, the thread is no longer tied to it and the new flags count.
    EXPECT_EQ(Acquire()->GetFlags(), kCategoryOrdinary);

    Close();
    Open();
    EXPECT_NE(Acquire(), Acquire());
}

TEST_F(Lending, TheHighestPriorityIsServedFirstAndTheOldestAmongEquals) {
    Open(StorageMode::Pooled);
    m_storage->SetLimit(LimitOrdinary, 1);
    constexpr int32_t k = kCategoryOrdinary;
    // The two callers with 5 go first, c before d as the older. Then a, without a priority, goes
    // before b with 1, so zero does not rank below 1.
    EXPECT_EQ(OrderOfService(k, {k, k | 1, k | 5, k | 5}), "cdab");
    // On a connection of another category, no priority counts as a high one.
    EXPECT_EQ(OrderOfService(kOtherOrdinaryCategory, {k | 5, k, k}), "bac");
}

TEST_F(Lending, ACallerWhoTimesOutLeavesTheQueue) {
    Open(StorageMode::Pooled);
    m_storage->SetLimit(LimitOrdinary, 1);
    Lease held(m_storage);
    auto patient = StartWaiting([this] { Lease{m_storage}; });
    // A timeout of 0 shows that the other categories do not queue behind the ordinary limit.
    const Lease gui(m_storage, DBCT_CATEGORY_GUI, 0);
    Lease(m_storage, DBCT_CATEGORY_LONGWORKER, 0).Free();
    // Its priority of 9 would put this caller ahead of the patient one. Were it still queued after
    // the timeout, the freed connection would go to nobody and the last get() would hang.
    EXPECT_ERROR(ZQSTD::ErrTimeout, Acquire(kCategoryOrdinary | 9, 20)->Lock());
    EXPECT_EQ(patient.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    held.Free();
    EXPECT_EQ(patient.get(), 0);
}

TEST_F(Lending, ALongWaitTellsTheBusyHandlerExceptForLongWorkers) {
    // Static because the callback captures nothing, and reset because it keeps its value if the
    // test runs again in the same process.
    static std::atomic<int> notices;
    notices = 0;
    ZQSTD::SetServerBusyCallback([](auto, auto, auto, auto, int, int) { ++notices; });
    Open(StorageMode::Pooled);
    m_storage->SetLimit(LimitOrdinary, 1);
    m_storage->SetLimit(LimitLongWorkers, 1);
    // The counter is not reset between rounds, so the long worker has to come first: it leaves 0,
    // then the ordinary caller makes it 1.
    for (const int32_t category : {DBCT_CATEGORY_LONGWORKER, kCategoryOrdinary}) {
        Lease held(m_storage, category);
        auto waiting = StartWaiting([this, category] { Lease(m_storage, category); });
        if (category == kCategoryOrdinary)
            support::WaitUntil([this] { return m_trace.Contains("...ZQDB::Stat_WaitCollector::Collect"); });
        m_clock.Skip(30'000);
        held.Free();
        waiting.get();
        EXPECT_EQ(notices, category == kCategoryOrdinary ? 1 : 0);
    }
    ZQSTD::SetServerBusyCallback(nullptr);
}

TEST_F(Lending, ContendingThreadsNeverShareOrLoseAConnection) {
    constexpr int kLimit = 3;
    OpenWithLimit(kLimit);
    std::vector<std::thread> threads;
    for (int id = 0; id < 8; ++id) {
        threads.emplace_back([this, id] {
            for (int round = 0; round < 40; ++round) {
                // Odd threads give up after 1 ms and even ones wait without limit, so callers that
                // leave the queue mix with callers that stay.
                const ConnectionPtr connection = Acquire(kCategoryOrdinary | round % 3, id % 2 ? 1 : kNoTimeout);
                const int code = support::CodeOf([&] {
                    const AutoUnlock lock(connection);
                    // The setting belongs to the server session. If two threads had the same
                    // session at once, one could read the other's id.
                    connection->ExecuteCommand(ZQSTD::Format(L"SET test.holder = %d", id));
                    EXPECT_EQ(Number(connection, L"SELECT current_setting('test.holder')::int"), id);
                });
                EXPECT_THAT(code, testing::AnyOf(0, id % 2 ? ZQSTD::ErrTimeout : 0));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Taking all three with no time to wait proves that none got lost. A list is used because a
    // Lease can be neither copied nor moved.
    std::list<Lease> all;
    for (int i = 0; i < kLimit; ++i)
        all.emplace_back(m_storage, kCategoryOrdinary, 0);
    EXPECT_EQ(m_trace.Count("has DbCon"), size_t{kLimit});
}

TEST_F(Lending, DestroyCancelsWaitersAndWaitsForWhatIsLent) {
    Open();
    ConnectionPtr connection = Acquire();
    // Acquire alone takes no server connection; the lock does, and so leaves none for the waiter.
    connection->Lock();
    auto statement = connection->CreatePreparedStatement(L"a", prepstmt_props_t(L"SELECT 1"));
    auto waiter = StartWaiting([this] { Acquire()->Lock(); });

    auto destroyed = std::async(std::launch::async, [this] { m_storage->Destroy(); });
    EXPECT_EQ(waiter.get(), ZQSTD::ErrCanceled);
    // The cancelled waiter proves that Destroy has begun; asked any sooner, the storage might
    // still have lent an object.
    EXPECT_ERROR(ZQSTD::ErrUnavailable, Acquire());
    EXPECT_EQ(Number(connection, L"SELECT 1"), 1);
    connection->Unlock();
    connection.Release();
    // The prepared statement still counts as lent after its connection is released, so Destroy has
    // to go on waiting.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    statement.Release();
    destroyed.get();
}

TEST_F(Lending, ThePoolKeepsThirtyIdleObjectsAndOutlivesThem) {
    Open();
    std::vector<ConnectionPtr> connections(35);
    for (ConnectionPtr& connection : connections)
        connection = Acquire();
    connections.resize(1);
    // Of the 34 objects let go, 30 stay idle and 4 are deleted; with the one still in use that
    // makes 31.
    EXPECT_EQ(LiveObjects().Count(), 31);

    m_storage.Release();
    connections.clear();
    EXPECT_EQ(LiveObjects().Count(), 0);
}

TEST_F(Lending, AfterAFailedConnectCallersShareWhatThereIsForAMinute) {
    OpenWithLimit(2);
    Lease held(m_storage);
    RefuseConnections(true);
    // Returns once the caller waits, so its own connect has failed by then. Lifting the refusal
    // any earlier could let it connect.
    auto waiting = StartWaiting([this] { Lease{m_storage}; });
    RefuseConnections(false);
    EXPECT_ERROR(ZQSTD::ErrTimeout, Lease(m_storage, kCategoryOrdinary, 0));

    // Until the minute is over a new caller is not given a second connection, though the server
    // would accept one. Afterwards a lease with a timeout of 0 connects at once.
    m_clock.Skip(60'000);
    const Lease second(m_storage, kCategoryOrdinary, 0);
    held.Free();
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_FALSE(HasDatabaseFailed());
}

TEST_F(Lending, AFailedConnectWithNothingToShareShutsTheProcessDown) {
    EXPECT_EQ(InChild([this] {
                  Open();
                  RefuseConnections(true);
                  EXPECT_ERROR(ERR_CONNECTION_BROKEN, Acquire()->Lock());
                  EXPECT_TRUE(HasDatabaseFailed());
                  EXPECT_TRUE(ZQSTD_GetShutdownFlag());
              }),
              0);
    // The child changed the shared database, but this process's m_refusing is still false, so the
    // destructor would not undo it.
    RefuseConnections(false);
}

}  // namespace
}  // namespace ZQDB
