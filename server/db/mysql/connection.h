#pragma once

#include <mysql.h>

#include "server/db/backend/connection.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/errors.h"
#include "server/db/mysql/result.h"
#include "std/par/params.h"

namespace ZQDBMYSQL {

/// A connection as the backend's own statements and its factory see it.
class MySqlConnection : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDBMYSQL::MySqlConnection";

    /// Runs a text of one or more statements. With `ppLast`, every result set is kept and the last one comes back
    /// there alone. The first `harmless` statements may be repeated: they do not count against a rerun.
    virtual ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQueryI(const std::wstring& wstrCommand, int32_t nRsType,
                                                             ZQSTD::CAutoPtr<ZQDB::DbRecordset>* ppLast = nullptr,
                                                             int32_t harmless = 0) = 0;

    virtual MYSQL* GetConnection() = 0;
};

/// True while the session takes a backslash in a string literal for an escape.
bool HasBackslashEscapes(MySqlConnection& connection);

class DbInnerConnectionImpl : public ZQDB::BackendConnection, public MySqlConnection {
public:
    explicit DbInnerConnectionImpl(uint32_t lifetimeMs);

    /// Connects and sets the session up. A refused login is ERR_NO_ACCESS, a server out of reach ERR_CANNOT_CONNECT.
    void Create(ZQPAR::Params* pParams);

    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const char* szCommand, int32_t nRsType) override;

    /// False once a statement of the last text had completed, when that text ran inside a transaction, or when it
    /// calls a procedure or runs a compound statement, whose own statements may have committed.
    bool IsRerunSafe() override { return m_isRerunSafe; }

    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQueryI(const std::wstring& wstrCommand, int32_t nRsType,
                                                     ZQSTD::CAutoPtr<ZQDB::DbRecordset>* ppLast = nullptr,
                                                     int32_t harmless = 0) override;
    MYSQL* GetConnection() override { return m_pConnection.get(); }

private:
    ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DoCreatePreparedStatement(const wchar_t* szwName,
                                                                    const ZQDB::prepstmt_props_t& props) override;
    void BeginOnServer() override;
    void EndOnServer(bool bCommit) override;
    bool Ping() override;
    ServerTransaction LearnedTransaction() override;
    LeftOpenRollback RollBackLeftOpen() override;

    /// A prepared XA branch, which refused the rollback: handed off where the server keeps it past the session, else
    /// left to go with the session.
    LeftOpenRollback PreparedBranchLeftOpen();

    /// A new handle of the library in m_pConnection, with the options of the connection data.
    void OpenHandle(ZQPAR::Params* pParams);
    /// Logs the handle in to the endpoint's server at `address` within `turn`. Raises ERR_CANNOT_CONNECT, or the
    /// library's error, when no session came of it.
    void ConnectTo(const std::string& address, const Endpoint& endpoint, const char* password, ZQDB::ConnectTurn turn);
    void SetOptions(ZQPAR::Params* pParams);
    void SetUpSession(ZQPAR::Params* pParams);

    /// Sends UTF-8 `text`, which errors and results call `command`. `hasInnerStatements` is ZQDB::HasInnerStatements
    /// of it.
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> Run(std::string_view text, const std::wstring& command, int32_t nRsType,
                                           ZQSTD::CAutoPtr<ZQDB::DbRecordset>* ppLast, int32_t harmless,
                                           bool hasInnerStatements);

    /// Run, after which a transaction that the text began and left open stays for the next text, or is rolled back
    /// when the text failed.
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> RunAndCheck(std::string_view text, const std::wstring& command, int32_t nRsType,
                                                   ZQSTD::CAutoPtr<ZQDB::DbRecordset>* ppLast, int32_t harmless,
                                                   bool hasInnerStatements);

    void Check(int nLine, const wchar_t* szwStatement);

    /// Takes the sets that the last statement's answer reports the session's statements and results in now.
    void FollowTrackedCharsets();
    /// Asks the session for them, where the server does not report them.
    void AskCharsets();
    void TakeCharsets(std::string_view client, std::string_view results);
    /// Raises ERR_GENERIC while the session sends results in a set that is not followed.
    void RefuseUnfollowedResults() const;

    /// The session's sets, as the server names them, and the sets for them: null for UTF-8.
    std::string m_clientCharsetName;
    std::string m_resultsCharsetName;
    ZQDB::SessionCharsetPtr m_clientCharset;
    ZQDB::SessionCharsetPtr m_resultsCharset;
    ColumnCharsets m_columnCharsets;
    /// Set up: later statements may change the sets. False while the server does not report them.
    bool m_followsCharsets = false;
    bool m_tracksCharsets = false;

    std::unique_ptr<MYSQL, void (*)(MYSQL*)> m_pConnection{nullptr, mysql_close};
    bool m_bConnected = false;
    bool m_isRerunSafe = true;
};

}  // namespace ZQDBMYSQL
