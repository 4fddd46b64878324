#pragma once

#include <map>

#include "server/db/prepared_statement.h"
#include "std/err/codes.h"

namespace ZQERR {
class Error;
}  // namespace ZQERR

// What a backend implements. server/db/backends.cpp lists the backends with their entry points.

/// The product's version in four parts of 16 bits, the major one highest.
uint64_t ZQDB_GetModuleBuildNumber();

namespace ZQDBLL {

/// A backend offers one of the two operations and raises ZQSTD 1194 from the other. A locked DbConnection answers
/// this interface too, and reruns nothing through it.
class DbLowLevelInnerConnection : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDBLL::DbLowLevelInnerConnection";

    /// Runs UTF-8 text as it is. ZQDB::dbic_rs_no gives null.
    virtual ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteQuery(const char* szCommand, int32_t nRsType) = 0;

    /// A cursor on the server that is read in pages of at most 65,535 records.
    virtual ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateServerSideRs(const wchar_t* szwText, uint32_t nPageSize) = 0;
};

}  // namespace ZQDBLL

namespace ZQDB {

/// The subcode by which a backend marks a refused login that it raises under another code than ERR_NO_ACCESS. Neither
/// kind is tried again.
inline constexpr int kSubcodeLoginRefused = ERR_NO_ACCESS;

/// Whether a failed connect settles the matter: a refused login, or settings that name no usable server. Such a
/// connect is not tried again, and neither is the next address of its server's name, which would refuse the same.
bool IsFinalConnectError(ZQERR::Error* error);

/// One open connection to the server, for one thread at a time. It also answers DbLowLevelInnerConnection.
class DbInnerConnection : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbInnerConnection";

    /// Transactions do not nest here.
    virtual void TransBegin() = 0;
    virtual void TransEnd(bool bCommit) = 0;

    /// dbic_rs_no gives null, any other kind a result set.
    virtual ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) = 0;

    /// The statements may point to this connection without counting it: whoever keeps one keeps the connection too.
    virtual ZQSTD::CAutoPtr<DbPreparedStmt> CreatePreparedStatement(const wchar_t* szwName,
                                                                    const prepstmt_props_t& props) = 0;
    virtual ZQSTD::CAutoPtr<DbPreparedStmt> GetPreparedStatement(const wchar_t* szwName) = 0;

    /// False when the connection is known to be broken. With `bDeep`, an exchange with the server decides.
    virtual bool CheckConnection(bool bDeep) = 0;

    /// True when it has grown old or has been used often.
    virtual bool IfTimeToRecreate() = 0;

    /// The server's id of this session. Any thread may ask, also while a statement runs.
    virtual int64_t GetSessionId() = 0;

    /// Ends another session on the server.
    virtual void KillSession(int64_t nSessionId) = 0;

    /// Where a caller's texts end, while it holds the connection: a transaction that they began and left open, one the
    /// layer did not begin, is rolled back, and ERR_NOT_IN_TRANSACTION raised, whose text says what the rollback came
    /// to: done, refused by the server (with its error; the connection is then broken and never lent again), or done
    /// but for changes the server could not undo (MySQL's 1196, with its text). A MySQL XA branch that the texts
    /// prepared is handed off: no error, and the connection is broken so that the branch waits on the server for an
    /// XA COMMIT or XA ROLLBACK. ERR_CONNECTION_BROKEN when the session was lost before the transaction state after the
    /// last text was known. Makes no exchange unless there is a transaction to roll back. Such a transaction may span
    /// texts only where the backend lets it (SQL Server, MySQL).
    virtual void RefuseOpenTransaction() = 0;

    /// Asked after a text or a statement has failed with ERR_CONFLICT_VICTIM or ERR_SERVER_NO_MEMORY. False when a
    /// second run would repeat work that is committed, or go on without a transaction that the server has rolled back;
    /// the error then reaches the caller as it is.
    virtual bool IsRerunSafe() = 0;
};

/// The base of every backend's connection: it keeps the statements by name.
class DbInnerConnectionBaseImpl : public DbInnerConnection {
public:
    ZQSTD::CAutoPtr<DbPreparedStmt> CreatePreparedStatement(const wchar_t* szwName,
                                                            const prepstmt_props_t& props) override;
    ZQSTD::CAutoPtr<DbPreparedStmt> GetPreparedStatement(const wchar_t* szwName) override;
    bool IsRerunSafe() override { return true; }

protected:
    /// The backend's own statement. `szwName` is never null.
    virtual ZQSTD::CAutoPtr<DbPreparedStmt> DoCreatePreparedStatement(const wchar_t* szwName,
                                                                      const prepstmt_props_t& props) = 0;

private:
    std::map<std::wstring, ZQSTD::CAutoPtr<DbPreparedStmt>, std::less<>> m_statements;
};

/// How many server connections a storage may open.
struct limits_t {
    int32_t m_nMaxGuiConnections = 1;
    int32_t m_nMaxLongWorkers = 1;
    int32_t m_nMaxOrdinalConnections = 1;
    int32_t m_nMinOrdinalConnections = 1;  ///< The clean-up of idle connections leaves this many.
    uint32_t m_ulConIdleQuantum = 10'000;  ///< The unit of idle times, in milliseconds.
};

/// Opens the connections of one storage, for any thread. It also answers DbValueFactory, DbLiterals, DbLiterals2 and
/// DbSqlPst with objects that live as long as it does.
class DbInnerConnectionFactory : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbInnerConnectionFactory";

    virtual void Allocate(DbInnerConnection** ppConnection) = 0;

    /// Leaves the quantum alone.
    virtual void GetDefaultLimits(limits_t& limits) = 0;

    /// Describes the connection without its password.
    virtual std::wstring GetConnectionString() = 0;

    /// As found when the factory was created.
    virtual void GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) = 0;

    /// Repairs a database that was found corrupt, where the backend can.
    virtual void CheckDB() {}

    /// Called once after the storage was created, when reports reach the global reporter again.
    virtual void ReportEvents() {}
};

/// Answered by a DbConnection, for code that needs the backend's connection behind it.
class DbInnerConnectionAccessor : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbInnerConnectionAccessor";

    /// Null while the connection is unlocked.
    virtual ZQSTD::CAutoPtr<DbInnerConnection> GetInnerConnection() = 0;

    /// Detaches the unlocked connection from its owner and its storage.
    virtual void Destroy() = 0;
};

}  // namespace ZQDB
