#include "server/db/ado/connection.h"

#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/ado/result.h"
#include "server/db/ado/statement.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"

namespace ZQDBADO {
namespace {

constexpr int32_t kReadCommitted = 4096;
constexpr uint32_t kMaxPageSize = 65'535;

/// Where an operation's errors are traced, under the operation's own name.
ZQERR::CatchSite Site(const char* name, int line) {
    return {kModule, __FILE__, line, name};
}

}  // namespace

DbInnerAdoConnectionImpl::DbInnerAdoConnectionImpl() : BackendConnection(g_backend) {}

void DbInnerAdoConnectionImpl::Init(std::shared_ptr<platform::ado::Connection> connection) {
    m_pConnection = std::move(connection);
    try {
        m_pConnection->SetIsolationLevel(kReadCommitted);
        m_pConnection->ExecuteOwn(L"SET XACT_ABORT ON;");
        m_pConnection->ExecuteOwn(L"SET NOCOUNT ON;");
    } catch (...) {
        ZQDBADO::TraceAndRethrow(CaughtError(L"<Init>", m_pConnection.get(), &m_bBroken), ZQERR_SITE(kModule));
    }
    m_sessionId = ReadSessionId();
    ZQSTD_TRACE(4, kModule, L"spid=%d, connection 0x%p is ready", m_sessionId, this);
}

int64_t DbInnerAdoConnectionImpl::ReadSessionId() {
    return QueryOwn(L"SELECT @@SPID;")->Fields()->Item(0)->GetLongLong();
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbInnerAdoConnectionImpl::QueryOwn(const std::wstring& wstrQuery) {
    CountUse();
    return g_backend.RunTimed(wstrQuery.c_str(), [&] { return DoExecuteQuery(wstrQuery, Whose::kOwn); });
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbInnerAdoConnectionImpl::ExecuteQuery(const std::wstring& wstrCommand,
                                                                          int32_t nRsType) {
    CountUse();
    return g_backend.RunTimed(wstrCommand.c_str(), [&]() -> ZQSTD::CAutoPtr<ZQDB::DbRecordset> {
        ZQSTD::CAutoPtr<ZQDB::DbRecordset> records;
        ZQERR::ErrorPtr error;
        try {
            if (nRsType == ZQDB::dbic_rs_no)
                DoExecuteCommand(wstrCommand);
            else
                records = DoExecuteQuery(wstrCommand, Whose::kCallers);
        } catch (...) {
            error = ZQERR_CAUGHT();
        }
        CheckLostTransaction(wstrCommand, error);
        return records;
    });
}

void DbInnerAdoConnectionImpl::CheckLostTransaction(const std::wstring& wstrCommand, ZQERR::Error* failure) {
    RefuseLostTransaction(LearnedTransaction(), wstrCommand.c_str(), failure);
}

ZQDB::BackendConnection::ServerTransaction DbInnerAdoConnectionImpl::LearnedTransaction() {
    const int32_t count = m_pConnection->TransactionCount();
    if (count == 0)
        return ServerTransaction::kNone;
    if (count > 0)
        return ServerTransaction::kOpen;
    return m_pConnection->IsOpen() ? ServerTransaction::kUnanswered : ServerTransaction::kLost;
}

ZQDB::BackendConnection::LeftOpenRollback DbInnerAdoConnectionImpl::RollBackLeftOpen() try {
    m_pConnection->RollbackTrans();
    return {};
} catch (...) {
    ZQERR::Throw(CaughtError(L"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", m_pConnection.get(), &m_bBroken));
}

ZQERR::ErrorPtr DbInnerAdoConnectionImpl::TransactionQuestionError() {
    const platform::ado::ComError* failure = m_pConnection->TransactionCountError();
    if (!failure)
        return {};
    return ConvertComError(*failure, nullptr, __FILE__, __LINE__, L"SELECT @@TRANCOUNT", nullptr);
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbInnerAdoConnectionImpl::DoExecuteQuery(const std::wstring& wstrCommand,
                                                                            Whose whose) try {
    ZQDB::CheckCommandText(wstrCommand);
    auto recordset = std::make_shared<platform::ado::Recordset>();
    recordset->SetCursorLocation(platform::ado::adUseClient);
    if (whose == Whose::kOwn)
        recordset->Adopt(std::make_shared<std::vector<platform::ado::ResultSet>>(m_pConnection->RunOwn(wstrCommand)));
    else
        recordset->Open(m_pConnection, wstrCommand);
    return CreateRecordset(recordset, std::make_shared<const std::wstring>(wstrCommand), false);
} catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(wstrCommand, m_pConnection.get(), &m_bBroken),
                             Site("ZQDBADO::DbInnerAdoConnectionImpl::DoExecuteQuery", __LINE__));
}

void DbInnerAdoConnectionImpl::DoExecuteCommand(const std::wstring& wstrCommand) try {
    ZQDB::CheckCommandText(wstrCommand);
    // Meant as a second count: ExecuteQuery has counted this command once already. A command wears the session
    // twice as much as a query, so that a connection that mostly writes is replaced after some 2,000 commands
    // rather than 4,000 uses; this keeps the pace at which this backend's pools replace a writing connection.
    CountUse();
    m_pConnection->Execute(wstrCommand);
} catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(wstrCommand, m_pConnection.get(), &m_bBroken),
                             Site("ZQDBADO::DbInnerAdoConnectionImpl::DoExecuteCommand", __LINE__));
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbInnerAdoConnectionImpl::CreateServerSideRs(const wchar_t* szwText,
                                                                                uint32_t nPageSize) try {
    ZQSTD_CHECK(szwText, szwText);
    ZQSTD_CHECK(nPageSize <= kMaxPageSize, nPageSize);
    if (!ZQSTD_CheckWChar_t(szwText, 0))
        ZQSTD_THROW(ZQSTD::ErrBadUnicode, "szwText");
    auto recordset = std::make_shared<platform::ado::Recordset>();
    recordset->SetCursorLocation(platform::ado::adUseServer);
    recordset->SetCacheSize(static_cast<int32_t>(nPageSize));
    // The rows stay on the server and come a page at a time as the caller moves.
    recordset->Open(m_pConnection, szwText, true);
    return CreateRecordset(recordset, std::make_shared<const std::wstring>(szwText), true);
} catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(ZQSTD::OrEmpty(szwText), m_pConnection.get(), &m_bBroken),
                             Site("ZQDBADO::DbInnerAdoConnectionImpl::CreateServerSideRs", __LINE__));
}

bool DbInnerAdoConnectionImpl::IsRerunSafe() {
    // A statement of the text that completed, or a transaction of the script's own, would be repeated or lost.
    return !m_pConnection->LastRunHadEffects();
}

ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DbInnerAdoConnectionImpl::DoCreatePreparedStatement(
    const wchar_t* /*szwName*/, const ZQDB::prepstmt_props_t& props) {
    auto statement = ZQSTD::MakeObject<DbAdoPreparedStmtImpl>();
    statement->Create(m_pConnection, props, &m_bBroken);
    return statement;
}

void DbInnerAdoConnectionImpl::BeginOnServer() try {
    m_pConnection->ExecuteOwn(L"SET XACT_ABORT OFF;");
    m_pConnection->BeginTrans();
} catch (...) {
    const ZQERR::ErrorPtr error = CaughtError(L"<TransBegin>", m_pConnection.get(), &m_bBroken);
    // A failed begin leaves the session outside a transaction, with XACT_ABORT on again.
    try {
        m_pConnection->ExecuteOwn(L"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT ON;");
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule, {3});
    }
    ZQDBADO::TraceAndRethrow(error, Site("ZQDBADO::DbInnerAdoConnectionImpl::TransBegin", __LINE__));
}

void DbInnerAdoConnectionImpl::EndOnServer(bool bCommit) try {
    m_pConnection->ExecuteOwn(L"SET XACT_ABORT ON;");
    if (bCommit)
        m_pConnection->CommitTrans();
    else
        m_pConnection->RollbackTrans();
    m_pConnection->ExecuteOwn(L"SET XACT_ABORT ON;");
} catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(L"<TransEnd>", m_pConnection.get(), &m_bBroken),
                             Site("ZQDBADO::DbInnerAdoConnectionImpl::TransEnd", __LINE__));
}

bool DbInnerAdoConnectionImpl::Ping() {
    const int64_t id = ReadSessionId();
    ZQSTD_TRACE(4, kModule, L"%hs: Checking connection (SessionId=%d), new SessionId is %d",
                "ZQDBADO::DbInnerAdoConnectionImpl::CheckConnection", m_sessionId, id);
    if (id == m_sessionId) {
        ZQSTD_TRACE(3, kModule, L"SQL Connection looks alive.");
        return true;
    }
    ZQSTD_TRACE(3, kModule, L"SQL Connection has changed SPID (from %d to %d) -- it has been broken.", m_sessionId, id);
    return false;
}

}  // namespace ZQDBADO
