/*
 * Gives one owner thread the use of an inner connection from the storage, and counts the locks and
 * transactions on it. The first Lock allocates the inner connection and the last Unlock gives it
 * back; the outermost TransBegin keeps a lock that the matching TransEnd releases. Wide texts run
 * under a lock of their own through RerunPolicy, while prepared statements and low-level calls
 * need a lock that is already held. Init comes first, since it sets the thread and the storage
 * that the rest relies on.
 */
#include "server/db/connection_impl.h"

#include "platform/process.h"
#include "server/db/rerun_policy.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"

namespace ZQDB {
namespace {

constexpr uint32_t kMaxPageSize = 0xFFFF;

/// For a broken invariant. Going on could hand half a transaction to the connection's next user.
[[noreturn]] void CriticalError(const char* message, int line) {
    ZQSTD_TRACE(1, kModule, L"\n\n\n\nDB critical error: '%hs' file -- '%hs', line -- %d\n\n\n", message, __FILE__,
                line);
    ZQSTD_Terminate();
}

}  // namespace

// The dialect is asked only for a type that is none of the interfaces listed here.
bool DbConnectionImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbSharedConnection, DbConnection, DbConnectionWrapper, DbServerVersion,
                              ZQDBLL::DbLowLevelInnerConnection, DbInnerConnectionAccessor>(this, szTypeName,
                                                                                            ppObject) ||
           m_dialect.Answer(szTypeName, ppObject);
}

// The calling thread becomes the owner. Destroy runs first, so an object that is still locked ends
// the process instead of losing its storage.
void DbConnectionImpl::Init(int32_t nFlags, int32_t lTimeout, DbInnerConnStorage* pStorage) {
    Destroy();
    m_owner = platform::ThreadId();
    m_flags = nFlags;
    m_timeout = lTimeout;
    m_pStorage = pStorage;
    m_dialect.Bind(*pStorage);
}

// The transaction is checked before the lock: an open one also holds a lock, and would otherwise
// be reported as a mere unlocked connection error.
void DbConnectionImpl::Destroy() {
    CheckNoTransaction();
    if (m_lLockCnt != 0 || m_pCon)
        CriticalError("Unlocked connection", __LINE__);
    m_owner = kNoOwner;
    m_flags = kIdleFlags;
    m_timeout = 0;
    m_pStorage.Release();
    m_directStatements = false;
}

// Without an owner the thread check is skipped, as no thread could pass it.
void DbConnectionImpl::Reset() {
    if (m_owner != kNoOwner)
        CheckOwner();
    Destroy();
}

// The exception does not reach the caller: the handler of this function traces it and calls
// ZQSTD_FatalStop.
void DbConnectionImpl::CheckOwner() const try {
    if (m_owner != platform::ThreadId())
        ZQERR_THROW(kModule, ERR_NOT_CONNECTION_OWNER);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
    ZQSTD_FatalStop();
}

// A count and a pointer that disagree are a critical error; a plain missing lock is an exception
// that the caller can handle.
void DbConnectionImpl::CheckLocked() const {
    CheckOwner();
    if ((m_lLockCnt > 0) != (m_pCon != nullptr))
        CriticalError("Invalid connection lock", __LINE__);
    if (!m_pCon)
        ZQERR_THROW(kModule, ERR_CONNECTION_NOT_LOCKED);
}

void DbConnectionImpl::CheckNoTransaction() const {
    if (m_transactions > 0)
        CriticalError("Unclosed transaction", __LINE__);
}

void DbConnectionImpl::Lock() {
    CheckOwner();
    // The count is raised only after this, so a failed allocation leaves the object unlocked.
    if (m_lLockCnt == 0)
        m_pStorage->AllocateConnection(m_flags, m_timeout, m_pCon.Out());
    ZQSTD_ASSERT(m_pCon);
    ++m_lLockCnt;
}

void DbConnectionImpl::Unlock() {
    CheckOwner();
    if (m_lLockCnt == 0)
        CriticalError("attempt to unlock unlockled connection", __LINE__);
    if (--m_lLockCnt > 0)
        return;

    CheckNoTransaction();
    // Taken out of the member first, so that the pointer agrees with the zero count even if a call
    // below fails.
    const ZQSTD::CAutoPtr<DbInnerConnection> inner = std::move(m_pCon);
    // A transaction of the texts must neither be committed with the session nor reach its next user.
    try {
        inner->RefuseOpenTransaction();
    } catch (...) {
        // Traced and dropped, because the connection must still go back to the storage, and
        // TransEnd runs Unlock from a scope exit.
        ZQERR_TRACE_CAUGHT(kModule, {5, 1});
    }
    try {
        m_pStorage->FreeConnection(inner);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule, {5});
    }
}

int32_t DbConnectionImpl::IsLocked() {
    CheckOwner();
    return m_lLockCnt;
}

void DbConnectionImpl::RefuseOpenTransaction() {
    CheckLocked();
    // Inside a counted transaction an open one is expected, so the inner connection is not asked.
    if (m_transactions == 0)
        m_pCon->RefuseOpenTransaction();
}

int32_t DbConnectionImpl::GetFlags() {
    CheckOwner();
    return m_flags;
}

void DbConnectionImpl::TransBegin() {
    CheckOwner();
    if (m_transactions == 0) {
        // Only the outermost level reaches the server. If the inner call throws, the guard gives
        // the lock back and the count stays 0; Keep leaves the lock to TransEnd.
        AutoUnlock lock(this);
        m_pCon->TransBegin();
        lock.Keep();
    }
    ++m_transactions;
}

void DbConnectionImpl::TransEnd(bool bCommit) {
    CheckLocked();
    if (m_transactions == 0)
        ZQERR_THROW(kModule, ERR_NOT_IN_TRANSACTION);
    // Only the call that brings the count to 0 goes on. After two begins, the first end takes 2 to
    // 1 and returns.
    if (--m_transactions > 0)
        return;

    // The count is already 0 here, which Unlock requires, and the lock is released even when the
    // inner call throws.
    const ZQSTD::ScopeExit unlock([this] { Unlock(); });
    try {
        m_pCon->TransEnd(bCommit);
    } catch (...) {
        ZQERR_TRACE_AND_RETHROW(kModule, {5, 3});
    }
}

int32_t DbConnectionImpl::GetTransCount() {
    CheckOwner();
    return m_transactions;
}

void DbConnectionImpl::ExecuteCommand(const std::wstring& wstrCommand) {
    ExecuteWithReruns(ZQERR_SITE(kModule), wstrCommand, dbic_rs_no);
}

ZQSTD::CAutoPtr<DbRecordset> DbConnectionImpl::ExecuteQuery(const std::wstring& wstrQuery, uint8_t nRsKind) {
    // The inner types are one above the public kinds: kind 0 is passed as 1.
    return ExecuteWithReruns(ZQERR_SITE(kModule), wstrQuery, nRsKind + 1);
}

ZQSTD::CAutoPtr<DbRecordset> DbConnectionImpl::ExecuteWithReruns(const ZQERR::CatchSite& site, const std::wstring& text,
                                                                 int32_t nRsType) {
    CheckOwner();
    // Only a caller that holds the lock keeps the server connection, and a transaction of its texts, for its next text.
    const bool keeps = m_lLockCnt > 0;
    // This guard raises the count itself, so the caller's own lock has to be looked up before it.
    const AutoUnlock lock(this);
    ZQSTD::CAutoPtr<DbRecordset> result = RerunPolicy(*this, *m_pCon).Run(site, [&] {
        ZQSTD::CAutoPtr<DbRecordset> records = m_pCon->ExecuteQuery(text, nRsType);
        ResetUsageTime();
        return records;
    });
    // Raised here, the refusal reaches the caller; the guard's Unlock would only trace it.
    if (!keeps && m_transactions == 0)
        m_pCon->RefuseOpenTransaction();
    return result;
}

ZQSTD::CAutoPtr<DbPreparedStmt> DbConnectionImpl::CreatePreparedStatement(const wchar_t* szwName,
                                                                          const prepstmt_props_t& props) {
    CheckLocked();
    return Wrap(m_pCon->CreatePreparedStatement(szwName, props));
}

ZQSTD::CAutoPtr<DbPreparedStmt> DbConnectionImpl::GetPreparedStatement(const wchar_t* szwName) {
    CheckLocked();
    const ZQSTD::CAutoPtr<DbPreparedStmt> statement = m_pCon->GetPreparedStatement(szwName);
    // A null from the inner connection is passed on as null, not wrapped.
    return statement ? Wrap(statement) : nullptr;
}

ZQSTD::CAutoPtr<DbPreparedStmt> DbConnectionImpl::Wrap(DbPreparedStmt* statement) {
    ZQSTD::CAutoPtr<DbPreparedStmtWrapper> wrapper = m_pStorage->CreatePreparedStmtWrapper();
    wrapper->Init(this, statement);
    return wrapper;
}

// Any other flag is ignored without an error.
void DbConnectionImpl::SetFlag(int32_t nFlag, bool bValue) {
    if (nFlag == kFlagDirectStatements)
        m_directStatements = bValue;
}

void DbConnectionImpl::ResetUsageTime() {
    if (m_pStorage && m_pCon)
        m_pStorage->ResetUsageTime(m_pCon);
}

void DbConnectionImpl::GetDbServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) {
    CheckOwner();
    ZQSTD_ASSERT(m_pStorage);
    // The storage answers, not the inner connection, so Init is enough and no lock is needed.
    const auto pDbServerVersion = ZQSTD::QueryAs<DbServerVersion>(m_pStorage);
    ZQSTD_ASSERT(pDbServerVersion);
    pDbServerVersion->GetDbServerVersion(nMajor, nMinor, nFlags);
    ZQSTD_TRACE(4, kModule, L"%hs: major=%d, minor=%d, flags=0x%X", "ZQDB::DbConnectionImpl::GetDbServerVersion",
                nMajor, nMinor, nFlags);
}

// Unlike the overload for wide texts, this one takes no lock and makes no reruns.
ZQSTD::CAutoPtr<DbRecordset> DbConnectionImpl::ExecuteQuery(const char* szCommand, int32_t nRsType) {
    ZQSTD_CHECK(szCommand, szCommand);
    return LowLevel()->ExecuteQuery(szCommand, nRsType);
}

ZQSTD::CAutoPtr<DbRecordset> DbConnectionImpl::CreateServerSideRs(const wchar_t* szwText, uint32_t nPageSize) {
    ZQSTD_CHECK(szwText, szwText);
    ZQSTD_CHECK(nPageSize <= kMaxPageSize, nPageSize);
    return LowLevel()->CreateServerSideRs(szwText, nPageSize);
}

ZQSTD::CAutoPtr<ZQDBLL::DbLowLevelInnerConnection> DbConnectionImpl::LowLevel() const {
    CheckLocked();
    auto pDbLowLevelInnerConnection = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(m_pCon);
    ZQSTD_ASSERT(pDbLowLevelInnerConnection);
    return pDbLowLevelInnerConnection;
}

}  // namespace ZQDB
