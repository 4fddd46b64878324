#include <algorithm>

#include "server/db/storage_impl.h"
#include "server/srvinst/server_flags.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/rpt/reporter.h"
#include "std/time/clock.h"

namespace ZQDB {
namespace {

constexpr uint64_t kHourMs = 3'600'000;
constexpr int32_t kLimitsPollMs = 500;

constexpr LimitType kLimitTypes[] = {LimitOrdinary, LimitLongWorkers, LimitGui};

/// How long a connection may stay idle, and how long it may be held without finishing a statement.
struct Patience {
    uint64_t idleQuanta;
    uint64_t heldMs;
};

Patience PatienceWith(const CDbConnectionInfo& record) {
    switch (LimitOf(record.flags)) {
    case LimitGui:
        return {6, kHourMs};
    case LimitLongWorkers:
        return {1, 4 * kHourMs};
    default:
        return {30, kHourMs};
    }
}

bool IsLimitType(int32_t type) {
    return type >= LimitOrdinary && type <= LimitGui;
}

const wchar_t* DisplayName(int32_t dialect) {
    switch (dialect) {
    case DialectSqlServer:
        return L"SQL Server";
    case DialectMySql:
        return L"MySQL";
    case DialectSqlite:
        return L"Sqlite";
    case DialectPostgres:
        return L"PostgreSQL";
    default:
        return L"Unknown DBMS";
    }
}

}  // namespace

int32_t DbConnStorageImpl::GetLimit(int32_t nType) {
    ZQSTD_CHECK(IsLimitType(nType), nType);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    return static_cast<int32_t>(m_maximum[nType]);
}

bool DbConnStorageImpl::SetLimit(int32_t nType, int32_t nNewValue) {
    ZQSTD_CHECK(IsLimitType(nType), nType);
    ZQSTD_CHECK(nNewValue > 0, nNewValue);
    ZQSRV::SaveServerFlag(ZQSTD::Format(L"ZQDB_OP_LIMIT_#%d", nType).c_str(), nNewValue);

    const auto limit = static_cast<uint32_t>(nNewValue);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    if (nType == LimitOrdinary)
        m_minOrdinary = std::min(m_minOrdinary, limit);
    return std::exchange(m_maximum[nType], limit) <= limit;
}

bool DbConnStorageImpl::WaitForLimits(int32_t lWaitTmt) {
    ZQSTD_CHECK(lWaitTmt >= kNoTimeout, lWaitTmt);
    const bool limited = lWaitTmt != kNoTimeout;
    const uint64_t start = ZQSTD_GetTickCount64();
    for (;;) {
        PerLimit open = CleanConnections(true);
        const bool within = std::all_of(std::begin(kLimitTypes), std::end(kLimitTypes), [&](LimitType type) {
            return open[type] <= static_cast<uint32_t>(GetLimit(type));
        });
        if (limited && ZQSTD_GetTickCount64() - start >= static_cast<uint64_t>(lWaitTmt))
            return within;
        if (ZQSTD_GetShutdownFlag())
            ZQSTD_ThrowAppPending(__FILE__, __LINE__);
        // Also after success, so that the server has seen the closed connections go.
        ZQSTD_Sleep(limited ? std::min(lWaitTmt, kLimitsPollMs) : kLimitsPollMs);
        if (within)
            return true;
    }
}

int32_t DbConnStorageImpl::RunWorker(int32_t workerId) {
    if (workerId == kCleanupWorkerId)
        CleanConnections(false);
    return 0;
}

DbConnStorageImpl::PerLimit DbConnStorageImpl::CleanConnections(bool bAll) {
    static constexpr const char* kName = "ZQDB::DbConnStorageImpl::CleanConnections";
    const Use use(*this);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kName, 5);

    // Declared before the lock, so that the connections close outside it.
    std::vector<RecordPtr> removed;
    PerLimit left;
    uint32_t suspicious = 0;

    const uint64_t now = ZQSTD_GetTickCount64();
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    for (auto entry = m_mapCons.begin(); entry != m_mapCons.end();) {
        const RecordPtr record = entry->second;
        if (IsDueForRemoval(*record, bAll, now)) {
            removed.push_back(record);
            --m_count[LimitOf(record->flags)];
            entry = m_mapCons.erase(entry);
        } else {
            ++left[LimitOf(record->flags)];
            suspicious += record->IsIdle() && record->suspicious ? 1 : 0;
            ++entry;
        }
    }

    if (!removed.empty())
        ZQSTD_TRACE(4, kModule,
                    L"%hs: %u idle DB connection has been removed, there are %u db connections now, "
                    L"%u connections may be broken",
                    kName, removed.size(), m_mapCons.size(), suspicious);
    if (bAll)
        ZQSTD_TRACE(4, kModule, L"%hs: nOrdinalConnections=%d, nLongWorkers=%d, nGuiConnections=%d", kName,
                    left[LimitOrdinary], left[LimitLongWorkers], left[LimitGui]);
    return left;
}

bool DbConnStorageImpl::IsDueForRemoval(const CDbConnectionInfo& record, bool bAll, uint64_t now) {
    if (!record.IsIdle() || (LimitOf(record.flags) == LimitOrdinary && m_count[LimitOrdinary] <= m_minOrdinary))
        return false;
    return bAll || TicksBetween(record.lastUse, now) > PatienceWith(record).idleQuanta * m_idleQuantumMs;
}

void DbConnStorageImpl::WatchdogCheck() {
    const Use use(*this);
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::WatchdogCheck", 4);
    if (const std::wstring hang = DescribeHang(); !hang.empty())
        ZQSTD::ReportSite{kModule, __FILE__, __LINE__}.Report(hang);
}

std::wstring DbConnStorageImpl::DescribeHang() {
    const uint64_t now = ZQSTD_GetTickCount64();
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    for (const auto& [connection, record] : m_mapCons) {
        const uint64_t heldMs = TicksBetween(record->lastUse, now);
        if (!record->IsIdle() && heldMs > PatienceWith(*record).heldMs)
            return ZQSTD::Format(
                L"Possible hang: A connection to the database has been locked by the thread %x for %llu milliseconds.",
                record->owner, heldMs);
    }
    return {};
}

void DbConnStorageImpl::CancelAllBusy(int32_t lTimeout) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::CancelAllBusy", 1);
    const Use use(*this);
    ZQSTD::CAutoPtr<DbInnerConnection> killer;
    AllocateConnection(kCategoryOrdinary, lTimeout, killer.Out());
    const ZQSTD::ScopeExit giveBack([&] { FreeConnection(killer); });

    // Held throughout, or a connection could change hands between being chosen and being killed.
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    for (const auto& [connection, record] : m_mapCons) {
        if (record->IsIdle() || connection->GetSessionId() == killer->GetSessionId())
            continue;
        ZQSTD_TRACE(1, kModule, L"Killing connection %p with DbCon 0x%p (SessionId=%d) now", record.Get(), connection,
                    connection->GetSessionId());
        record->broken = true;
        record->suspicious = true;
        try {
            killer->KillSession(connection->GetSessionId());
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule);
        }
    }
}

void DbConnStorageImpl::CheckDB() {
    const Use use(*this);
    m_pFactory->CheckDB();
}

void DbConnStorageImpl::ReportEvents() {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t flags = 0;
    GetDbServerVersion(major, minor, flags);
    const std::wstring server =
        ZQSTD::Format(L"%ls %d.%d", DisplayName(m_dialect.Literals().GetDbType()), major, minor);
    ZQSTD_Report(server.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, ZQSTD::SeverityInfo);
    // The backend connects once more to see how the server is set up, and a full server may refuse that one too.
    WithConnectTries([this] { m_pFactory->ReportEvents(); });
}

uint64_t DbConnStorageImpl::GetModuleBuildNumber() {
    ZQSTD_ASSERT_TEXT(m_backend.m_pGetModuleBuildNumber, "m_pGetModuleBuildNumber");
    const uint64_t number = m_backend.m_pGetModuleBuildNumber();
    ZQSTD_TRACE(4, kModule, L"%hs: ModuleBuildNumber=0x%llX", "ZQDB::DbConnStorageImpl::GetModuleBuildNumber", number);
    return number;
}

}  // namespace ZQDB
