#pragma once

#include "server/db/backend/connection.h"
#include "server/db/postgres/result.h"
#include "std/par/params.h"

namespace ZQDBPOSTGRES {

/// A connection as the backend's own statements and its factory see it.
class PostgresConnection : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDBPOSTGRES::PostgresConnection";

    /// A text of several statements gives only the last one's result.
    virtual ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) = 0;

    virtual PGconn* GetConnection() = 0;

    /// The set in which the session has sent the last result, and reads the next text; null for UTF-8.
    virtual ZQDB::SessionCharsetPtr Charset() = 0;

    /// Runs a text without counting it or checking the transaction. The result is never null.
    virtual PgResult ExecuteLowLevel(const std::wstring& wstrCommand) = 0;

    /// Compares the server's transaction state with this object's after a text, and raises `failure`, the text's
    /// own error, when it has one; false when our transaction has been aborted. One that the text opened and left
    /// open is rolled back, and raises ERR_NOT_IN_TRANSACTION unless the text failed.
    virtual bool CheckTransConsistency(const wchar_t* szwLastOperation, ZQERR::Error* failure) = 0;
};

/// True while the session takes a backslash in an ordinary string literal for an escape.
bool HasBackslashEscapes(PostgresConnection& connection);

class DbInnerConnectionImpl : public ZQDB::BackendConnection, public PostgresConnection {
public:
    DbInnerConnectionImpl();

    /// Connects and sets the session up. Every failure of the connect is ERR_CONNECTION_BROKEN.
    void Create(ZQPAR::Params* pParams);

    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const char* szCommand, int32_t nRsType) override;
    void KillSession(int64_t nSessionId) override;

    /// False when the last text ran inside a transaction, or may have committed a part of its work itself: it holds
    /// a statement that ends, opens or marks a transaction, or it is a sole CALL or DO, whose code may commit.
    bool IsRerunSafe() override { return m_isRerunSafe; }

    PGconn* GetConnection() override { return m_pConnection.get(); }
    ZQDB::SessionCharsetPtr Charset() override { return m_charset; }
    PgResult ExecuteLowLevel(const std::wstring& wstrCommand) override;
    bool CheckTransConsistency(const wchar_t* szwLastOperation, ZQERR::Error* failure) override;

private:
    ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DoCreatePreparedStatement(const wchar_t* szwName,
                                                                    const ZQDB::prepstmt_props_t& props) override;
    void BeginOnServer() override;
    void EndOnServer(bool bCommit) override;
    bool Ping() override;
    ServerTransaction LearnedTransaction() override;
    LeftOpenRollback RollBackLeftOpen() override;

    /// Connects to the server of the connection data by `addresses` (libpq's `hostaddr`; none gives libpq the host
    /// as it is, which then needs no look-up), within `turn` at the latest. Raises ERR_CONNECTION_BROKEN when no
    /// session came of it.
    void ConnectTo(ZQPAR::Params* pParams, const std::vector<std::string>& addresses, ZQDB::ConnectTurn turn);
    void SetUpSession(ZQPAR::Params* pParams);
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQueryI(const std::wstring& wstrCommand,
                                                     int32_t nRsType = ZQDB::dbic_rs_no);

    /// Sends `text`, in the session's set, which errors call `command`. Raises ERR_GENERIC when the text has set one
    /// that is not followed.
    PgResult Send(const char* text, const std::wstring& command);

    /// Takes the client encoding that the server reports, after each text: results are read, and texts sent, in it.
    /// True when it has changed to one that is not followed.
    bool FollowClientEncoding();

    /// Decides before `text` runs what IsRerunSafe answers after it has failed.
    void NoteRerunSafety(std::wstring_view text);

    bool IsServerInTransaction() const;
    void RollBackQuietly();

    std::unique_ptr<PGconn, void (*)(PGconn*)> m_pConnection{nullptr, PQfinish};
    bool m_isRerunSafe = true;
    /// As the server names it, and the set for it, null for UTF-8.
    std::string m_encoding;
    ZQDB::SessionCharsetPtr m_charset;
};

}  // namespace ZQDBPOSTGRES
