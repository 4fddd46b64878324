/*
 * Lends connections on two levels and takes them back. AcquireDbConnection hands out the outer
 * object, which a thread of a pooled storage shares with itself, and AllocateConnection lends an
 * inner connection from m_mapCons. An inner connection is found idle, opened by the caller or
 * awaited in the queue, then tested before it is handed over. Records, limits and queue change
 * under m_lock, while connecting, testing and waiting happen outside it.
 */
#include <algorithm>

#include "platform/process.h"
#include "server/db/storage_impl.h"
#include "server/db/thread_connections.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/time/clock.h"

namespace ZQDB {
namespace {

/// After a failed connect, callers share the connections there are for this long.
constexpr uint64_t kCreationBackOffMs = 60'000;

}  // namespace

void DbConnStorageImpl::AcquireDbConnection(int32_t nFlags, DbConnection** ppConnection, int32_t lTimeout) {
    ZQSTD_CHECK_OUT(ppConnection);
    const Use use(*this);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::AcquireDbConnection", 5);
    *ppConnection = AllocateSharedConnection(nFlags, lTimeout).Detach();
}

ZQSTD::CAutoPtr<DbConnection> DbConnStorageImpl::AllocateSharedConnection(int32_t nFlags, int32_t lTimeout) {
    // A thread that already holds a connection gets the same object again, and the flags and
    // timeout of the second call have no effect.
    if (DbConnection* held = m_mode == StorageMode::Pooled ? FindThreadConnection(this) : nullptr) {
        ZQSTD_TRACE(2, kModule, L"%hs: recursive DB connection acquired!",
                    "ZQDB::DbConnStorageImpl::AllocateSharedConnection");
        return held;
    }

    Use use(*this);
    ZQSTD::CAutoPtr<DbConnectionImpl> connection = ConnectionPool::Get();
    // From here the use lasts as long as the loan and is ended by Return. Until Keep, an error in
    // Get ends it through the destructor.
    use.Keep();
    connection->Init(nFlags, lTimeout, this);
    if (m_mode == StorageMode::Pooled)
        RememberThreadConnection(this, connection);
    return connection;
}

void DbConnStorageImpl::Return(std::unique_ptr<ConnectionPool::Pooled> connection) {
    // The thread must forget the object before the pool gets it back, or it could find a
    // connection that is no longer lent to it.
    if (m_mode == StorageMode::Pooled)
        ForgetThreadConnection(this);
    ConnectionPool::Return(std::move(connection));
    // Comes last, because Destroy waits for the uses and the pool is part of the storage.
    m_usage.Unlock();
}

ZQSTD::CAutoPtr<DbPreparedStmtWrapper> DbConnStorageImpl::CreatePreparedStmtWrapper() {
    Use use(*this);
    ZQSTD::CAutoPtr<DbPreparedStmtWrapper> statement = StatementPool::Get();
    // Keeps the use for the statement's lifetime; the Return for statements ends it.
    use.Keep();
    return statement;
}

void DbConnStorageImpl::Return(std::unique_ptr<StatementPool::Pooled> statement) {
    StatementPool::Return(std::move(statement));
    m_usage.Unlock();
}

void DbConnStorageImpl::AllocateConnection(int32_t nFlags, int32_t lTimeout, DbInnerConnection** ppConnection) {
    ZQSTD_CHECK_OUT(ppConnection);
    const Use use(*this);
    if (m_mode == StorageMode::SingleConnection && CategoryOf(nFlags) != kCategoryOrdinary)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);

    Claim claim = ClaimOrReserve(nFlags, lTimeout);
    // Neither a record nor a client means that a place has been reserved under the limit, and this
    // thread must open the connection itself.
    if (!claim.record && !claim.client)
        claim = OpenReserved(nFlags, lTimeout);
    const RecordPtr record = claim.record ? claim.record : m_clients.Wait(*claim.client);

    // The record is already lent to this thread, so an error or a failed check must make it
    // available again, or it would stay owned for good.
    ZQSTD::ScopeExit giveBack([&] { MakeAvailable(*record); });
    if (!CheckBeforeUse(*record))
        ZQSTD_THROW(ZQSTD::ErrCanceled);
    giveBack.Dismiss();
    record->connection.CopyTo(ppConnection);
}

// Looks for an idle connection, then for room under the limit, and queues the caller last. All of
// it happens under one lock, so a connection returned in between cannot be missed.
DbConnStorageImpl::Claim DbConnStorageImpl::ClaimOrReserve(int32_t nFlags, int32_t lTimeout) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    if (RecordPtr idle = TakeIdle(nFlags))
        return {std::move(idle), nullptr};

    const LimitType limit = LimitOf(nFlags);
    // With a failure at tick 100,000, callers share until tick 159,999, and from 160,000 a new
    // connection may be tried. Where no compatible connection exists, the pause does not apply, as
    // waiting would bring nothing.
    const bool failedRecently =
        m_lastCreationFailure && TicksBetween(*m_lastCreationFailure, ZQSTD_GetTickCount64()) < kCreationBackOffMs;
    if (failedRecently && HasCompatible(nFlags)) {
        ZQSTD_TRACE(4, kModule, L"We are forced to use existing DB connection due to inability to create a new one");
    } else if (m_count[limit] < m_maximum[limit]) {
        // Counted before it is opened, so that threads connecting at the same time cannot exceed
        // the limit. With a maximum of 5 and a count of 4, the first caller opens the fifth and
        // the next one queues.
        ++m_count[limit];
        return {};
    }
    return {nullptr, m_clients.Add(nFlags, lTimeout)};
}

DbConnStorageImpl::Claim DbConnStorageImpl::OpenReserved(int32_t nFlags, int32_t lTimeout) try {
    const RecordPtr record = ZQSTD::MakeObject<CDbConnectionInfo>();
    // Lent before it enters the map, so no other thread can see it as idle.
    record->Lend(platform::ThreadId(), nFlags, ZQSTD_GetTickCount64());
    // A pooled storage has its own answer to a failed connect: the connections that it holds, and a pause for all
    // callers. The only connection of a run is tried as often as the first.
    const auto allocate = [&] {
        record->connection.Release();
        m_pFactory->Allocate(record->connection.Out());
    };
    if (m_mode == StorageMode::SingleConnection)
        WithConnectTries(allocate);
    else
        allocate();
    ZQSTD_TRACE(3, kModule, L"Connection %p has DbCon 0x%p (SessionId=%d) now", record.Get(), record->connection.Get(),
                record->connection->GetSessionId());

    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_mapCons.emplace(record->connection, record);
    ZQSTD_TRACE(4, kModule, L"There are %u db connections now\n", m_mapCons.size());
    return {record, nullptr};
} catch (...) {
    // The locals of the function body, the lock among them, are gone by the time this handler
    // runs, so ClaimAfterFailure starts without the lock.
    return ClaimAfterFailure(nFlags, lTimeout, ZQERR_TRACE_CAUGHT(kModule));
}

DbConnStorageImpl::Claim DbConnStorageImpl::ClaimAfterFailure(int32_t nFlags, int32_t lTimeout, ZQERR::Error* error) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_lastCreationFailure = ZQSTD_GetTickCount64();
    // Gives back the place reserved by ClaimOrReserve; otherwise each failed connect would lower
    // the usable limit by one.
    --m_count[LimitOf(nFlags)];

    // A busy compatible connection is enough to go on, since it will be offered on its return.
    // With none at all, the clients this failure concerns get the same error and the process
    // begins to shut down.
    if (!HasCompatible(nFlags)) {
        SetDatabaseFailed();
        m_clients.CancelCompatible(nFlags, error);
        ZQSTD_SetShutdownFlag();
        ZQERR::Throw(error);
    }
    // A connection that came back while we were connecting will not be offered again.
    if (RecordPtr idle = TakeIdle(nFlags))
        return {std::move(idle), nullptr};
    return {nullptr, m_clients.Add(nFlags, lTimeout)};
}

// The caller must hold m_lock. The first idle record of the same category wins; failing that, the
// last compatible one in map order is taken.
RecordPtr DbConnStorageImpl::TakeIdle(int32_t nFlags) {
    RecordPtr found;
    const auto isBestMatch = [&] { return found && CategoryOf(found->flags) == CategoryOf(nFlags); };
    for (const auto& [connection, record] : m_mapCons) {
        if (!record->IsIdle())
            ZQSTD_TRACE(5, kModule, L"Connection %p with DbCon 0x%p has owner 0x%X\n", record.Get(), connection,
                        record->owner);
        else if (AreCompatible(record->flags, nFlags) && !isBestMatch())
            found = record;
        else if (!found)
            ZQSTD_TRACE(5, kModule, L"DbCon 0x%p is incompatible\n", connection);
    }
    if (found) {
        ZQSTD_TRACE(5, kModule, L"%hs db connection acquired without waitng\n",
                    isBestMatch() ? "Best-matched" : "Compatible");
        found->Lend(platform::ThreadId(), nFlags, ZQSTD_GetTickCount64());
    }
    return found;
}

// Counts busy connections as well as idle ones. The caller must hold m_lock.
bool DbConnStorageImpl::HasCompatible(int32_t nFlags) const {
    return std::any_of(m_mapCons.begin(), m_mapCons.end(),
                       [nFlags](const auto& entry) { return AreCompatible(entry.second->flags, nFlags); });
}

RecordPtr DbConnStorageImpl::FindRecord(DbInnerConnection* connection) const {
    // ResetUsageTime calls this with the lock already held, so the lock must let its owner enter
    // again.
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    const auto itCon = m_mapCons.find(connection);
    ZQSTD_ASSERT(itCon != m_mapCons.end());
    return itCon->second;
}

void DbConnStorageImpl::FreeConnection(DbInnerConnection* pConnection) {
    ZQSTD_CHECK(pConnection, pConnection);
    RecordPtr record;
    try {
        record = FindRecord(pConnection);
        // The result is ignored and errors are only traced, so that a connection whose test fails
        // still becomes available instead of keeping its owner.
        CheckBeforeUse(*record);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule, {5});
    }
    if (record)
        MakeAvailable(*record);
}

void DbConnStorageImpl::MakeAvailable(CDbConnectionInfo& record) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    // Marked idle before the offer and under the same lock, so a waiting client gets its chance
    // before TakeIdle can run in another thread.
    record.owner = CDbConnectionInfo::kIdle;
    record.lastUse = ZQSTD_GetTickCount64();
    m_clients.Offer(record);
}

void DbConnStorageImpl::ResetUsageTime(DbInnerConnection* pConnection) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    FindRecord(pConnection)->lastUse = ZQSTD_GetTickCount64();
}

}  // namespace ZQDB
