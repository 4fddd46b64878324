/*
 * Guards a backend's statement so that it is used only while its connection still holds the inner
 * connection it was made on. Init remembers that inner connection, and CheckSameConnection
 * compares it with the current one before each use. Execute and ExecuteNoRs go through Run, which
 * adds the rerun policy, while the parameters go through Locked alone.
 */
#include "server/db/statement_wrapper.h"

#include "server/db/rerun_policy.h"
#include "std/base/query.h"

namespace ZQDB {

template <class Action>
auto DbPreparedStmtWrapperImpl::Locked(Action action) {
    // The lock comes before the check, or the inner connection could be exchanged between the
    // check and the action.
    const AutoUnlock lock(m_pCon);
    CheckSameConnection();
    return action();
}

/// The statement's parameters. Their values are shared with whoever holds the inner connection next, so they are
/// handed out under the same condition as the statement runs.
class DbPreparedStmtWrapperImpl::Parameters : public DbFields {
public:
    // Holds the wrapper as well as the fields, because every call goes through the wrapper's
    // Locked.
    Parameters(DbPreparedStmtWrapperImpl* statement, DbFields* fields) : m_statement(statement), m_fields(fields) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<DbFields>(this, szTypeName, ppObject);
    }

    ZQSTD::CAutoPtr<DbValue> Item(const field_key_t& key) override {
        return m_statement->Locked([&] { return m_fields->Item(key); });
    }

    int32_t Count() override {
        return m_statement->Locked([&] { return m_fields->Count(); });
    }

    std::wstring Name(const field_key_t& key) override {
        return m_statement->Locked([&] { return m_fields->Name(key); });
    }

private:
    ZQSTD::CAutoPtr<DbPreparedStmtWrapperImpl> m_statement;
    ZQSTD::CAutoPtr<DbFields> m_fields;
};

bool DbPreparedStmtWrapperImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbPreparedStmtWrapper, DbPreparedStmt>(this, szTypeName, ppObject);
}

void DbPreparedStmtWrapperImpl::Init(DbConnection* pCon, DbPreparedStmt* pStmt) {
    m_pStmt = pStmt;
    m_pCon = pCon;
    // Both pointers must be set by now, since CurrentInnerConnection reads m_pCon.
    ZQSTD_ASSERT(m_pCon && m_pStmt);
    m_pInner = CurrentInnerConnection();
}

void DbPreparedStmtWrapperImpl::Destroy() {
    // The statement goes first, while the inner connection it was made on and the outer connection
    // are still held.
    m_pStmt.Release();
    m_pInner.Release();
    m_pCon.Release();
}

ZQSTD::CAutoPtr<DbInnerConnection> DbPreparedStmtWrapperImpl::CurrentInnerConnection() const {
    const auto pAccessor = ZQSTD::QueryAs<DbInnerConnectionAccessor>(m_pCon);
    ZQSTD_ASSERT(pAccessor);
    return pAccessor->GetInnerConnection();
}

void DbPreparedStmtWrapperImpl::CheckSameConnection() const {
    // Comparing addresses is enough: m_pInner keeps the old object alive, so a new inner
    // connection cannot appear at the same address.
    if (CurrentInnerConnection() != m_pInner)
        ZQERR_THROW(kModule, ERR_CONNECTION_NOT_LOCKED);
}

template <class Attempt>
ZQSTD::CAutoPtr<DbRecordset> DbPreparedStmtWrapperImpl::Run(const ZQERR::CatchSite& site, Attempt attempt) try {
    ZQSTD_ASSERT(m_pCon && m_pStmt);
    const auto pCon = ZQSTD::QueryAs<DbConnectionWrapper>(m_pCon);
    ZQSTD_ASSERT(pCon);

    // The usage time is reset after each attempt that succeeds; an attempt that throws leaves it
    // as it was.
    const auto runOnce = [&] {
        ZQSTD::CAutoPtr<DbRecordset> result = attempt();
        pCon->ResetUsageTime();
        return result;
    };
    // Direct statements take neither the lock nor the rerun policy here, but the inner connection
    // must still match.
    if (pCon->GetFlag(DbConnectionWrapper::kFlagDirectStatements)) {
        CheckSameConnection();
        return runOnce();
    }
    // All repetitions run under one hold of the lock, after a single check of the inner
    // connection.
    return Locked([&] { return RerunPolicy(*m_pCon, *m_pInner).Run(site, runOnce); });
} catch (...) {
    ZQERR::Throw(ZQERR::TraceError(ZQERR_CAUGHT(), site, {5, 3}));
}

ZQSTD::CAutoPtr<DbFields> DbPreparedStmtWrapperImpl::GetParameters() {
    ZQSTD_ASSERT(m_pCon && m_pStmt);
    return Locked([this] { return ZQSTD::MakeObject<Parameters>(this, m_pStmt->GetParameters()); });
}

ZQSTD::CAutoPtr<DbRecordset> DbPreparedStmtWrapperImpl::Execute(uint8_t nRsType) {
    return Run(ZQERR_SITE(kModule), [&] { return m_pStmt->Execute(nRsType); });
}

void DbPreparedStmtWrapperImpl::ExecuteNoRs() {
    Run(ZQERR_SITE(kModule), [this] {
        m_pStmt->ExecuteNoRs();
        // The null recordset only gives the action the result type that Run expects.
        return nullptr;
    });
}

}  // namespace ZQDB
