#pragma once

#include "platform/ado/connection.h"
#include "server/db/backend/connection.h"

namespace ZQDBADO {

/// One session with SQL Server. Outside the layer's transactions it runs with XACT_ABORT on, inside them off.
class DbInnerAdoConnectionImpl : public ZQDB::BackendConnection {
public:
    DbInnerAdoConnectionImpl();

    /// Takes the open connection and sets the session up.
    void Init(std::shared_ptr<platform::ado::Connection> connection);

    int32_t AddRef() override = 0;
    int32_t Release() override = 0;

    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateServerSideRs(const wchar_t* szwText, uint32_t nPageSize) override;
    bool IsRerunSafe() override;

    /// Runs a query of the backend's own, which begins no transaction (@@SPID, SERVERPROPERTY ...): no question
    /// whether one is open follows it.
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> QueryOwn(const std::wstring& wstrQuery);

    using BackendConnection::ExecuteQuery;

private:
    ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DoCreatePreparedStatement(const wchar_t* szwName,
                                                                    const ZQDB::prepstmt_props_t& props) override;
    void BeginOnServer() override;
    void EndOnServer(bool bCommit) override;
    bool Ping() override;
    ServerTransaction LearnedTransaction() override;
    LeftOpenRollback RollBackLeftOpen() override;
    ZQERR::ErrorPtr TransactionQuestionError() override;

    enum class Whose { kCallers, kOwn };
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> DoExecuteQuery(const std::wstring& wstrCommand, Whose whose);
    void DoExecuteCommand(const std::wstring& wstrCommand);
    int64_t ReadSessionId();
    /// A transaction that the text began and left open stays for the next text, or is rolled back when the text
    /// failed or its state could not be learned.
    void CheckLostTransaction(const std::wstring& wstrCommand, ZQERR::Error* failure);

    std::shared_ptr<platform::ado::Connection> m_pConnection;
};

}  // namespace ZQDBADO
