/*
 * Tests connections when they are lent and returned, and replaces those that are broken or too
 * old. CheckBeforeUse drives the work: IsAlive tests, TryToRecreateConnection repeats Reconnect
 * for a limited time, and GiveUp ends the storage's service if that fails. One broken connection
 * makes the others suspicious, which forces a full test at their next use. The record stays with
 * its thread throughout, and m_lock is held only to read or change shared state.
 */
#include "server/db/storage_impl.h"
#include "std/base/ids.h"
#include "std/base/shutdown.h"
#include "std/time/clock.h"

namespace ZQDB {
namespace {

constexpr uint64_t kDeepCheckIntervalMs = 180'000;

/// A server that has dropped a connection may be restarting, so it is given time.
constexpr uint32_t kFirstPauseMs = 20'000;
constexpr int32_t kMinPauseMs = 1'000;
constexpr int32_t kMaxPauseMs = 20'000;
constexpr uint64_t kRecreationTimeMs = 120'000;

}  // namespace

bool DbConnStorageImpl::CheckBeforeUse(CDbConnectionInfo& record) {
    const bool broken = !IsAlive(record);
    if (broken) {
        ZQSTD_TRACE(3, kModule,
                    L"Connection 0x%p with DbCon 0x%p (SessionId=%d) really broken. We'll try to recreate it now\n",
                    &record, record.connection.Get(), record.connection->GetSessionId());
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        // A record that was already suspicious belongs to an alarm raised before, so it does not
        // mark again those that have passed their test since.
        if (!record.suspicious)
            MarkConnectionsAsSuspicious();
    }

    const bool needsRecreation = broken || (m_mode == StorageMode::Pooled && record.connection->IfTimeToRecreate());
    // Where recreation is forbidden, the result is true even for a broken connection, so true does
    // not prove that it works.
    if (!needsRecreation || !m_recreationAllowed)
        return true;
    // A connection replaced for its age is not broken, so its first attempt starts without the
    // long pause.
    if (!TryToRecreateConnection(record, broken)) {
        ZQSTD_TRACE(1, kModule, L"Recreating connection FAILED !!!\n");
        GiveUp();
        return false;
    }
    ZQSTD_TRACE(3, kModule, L"Recreating connection succeeded !\n");
    return true;
}

// The light test runs every time, the full one only for a suspicious record or when the last is
// more than 180 s old. After a full test at tick 10,000, a call at 190,000 skips it and one at
// 190,001 runs it.
bool DbConnStorageImpl::IsAlive(CDbConnectionInfo& record) {
    if (!record.connection->CheckConnection(false))
        return false;
    {
        const uint64_t now = ZQSTD_GetTickCount64();
        const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
        if (record.broken)
            return false;
        if (record.suspicious)
            ZQSTD_TRACE(3, kModule,
                        L"Connection 0x%p with DbCon 0x%p (SessionId=%d) may be broken. We'll check it now: "
                        L"bDoCheck = %u\n",
                        &record, record.connection.Get(), record.connection->GetSessionId(), true);
        else if (record.lastDeepCheck && now - *record.lastDeepCheck <= kDeepCheckIntervalMs)
            return true;
        record.lastDeepCheck = now;
    }
    if (!record.connection->CheckConnection(true))
        return false;

    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    record.suspicious = false;
    return true;
}

void DbConnStorageImpl::MarkConnectionsAsSuspicious() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::MarkConnectionsAsSuspicious", 1);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    for (const auto& [connection, record] : m_mapCons)
        record->suspicious = true;
}

bool DbConnStorageImpl::TryToRecreateConnection(CDbConnectionInfo& record, bool bWaitFirst) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, L"TryToRecreateConnection", 1);
    const uint64_t start = ZQSTD_GetTickCount64();
    const auto mayGoOn = [&] {
        return !HasDatabaseFailed() && !m_destroying && ZQSTD_GetTickCount64() - start < kRecreationTimeMs;
    };

    if (bWaitFirst && mayGoOn())
        ZQSTD_Sleep(kFirstPauseMs);
    // The time limit is tested before the pause and does not cut an attempt short: passing at 119
    // s and pausing for 20 s starts an attempt at 139 s. The first pause counts towards the limit
    // too.
    for (bool first = true; mayGoOn(); first = false) {
        if (!first)
            ZQSTD_Sleep(ZQSTD_RandomInRange(kMinPauseMs, kMaxPauseMs));
        try {
            Reconnect(record);
            return true;
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule, {5, 3});
        }
    }
    ZQSTD_TRACE(1, kModule, L"Failed to recreate connection 0x%p with DbCon 0x%p !!!\n", &record,
                record.connection.Get());
    return false;
}

void DbConnStorageImpl::Reconnect(CDbConnectionInfo& record) {
    // After the swap this holds the old connection, which thus closes outside the lock.
    ZQSTD::CAutoPtr<DbInnerConnection> other;
    // Connects before taking the lock. If this throws, the record and the map are unchanged and
    // the caller may try again.
    m_pFactory->Allocate(other.Out());

    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    // The new entry goes in before the old one is erased, so an error while adding it leaves the
    // record findable. The erase needs the old pointer as its key and thus precedes the swap. The
    // limits' counts stay, as one connection replaces another.
    m_mapCons.emplace(other, &record);
    m_mapCons.erase(record.connection);
    std::swap(record.connection, other);
    record.suspicious = false;
    record.broken = false;
    ZQSTD_TRACE(1, kModule, L"Connection 0x%p was succesfully recreated with DbCon 0x%p (SessionId=%d) !!!\n", &record,
                record.connection.Get(), record.connection->GetSessionId());
}

void DbConnStorageImpl::GiveUp() {
    // New uses are refused first, so nobody joins the queue after it is closed. The failure flag
    // also ends the recreation loops of other threads, which test it before each attempt.
    m_usage.Disallow();
    SetDatabaseFailed();
    m_clients.Close();
    ZQSTD_SetShutdownFlag();
}

}  // namespace ZQDB
