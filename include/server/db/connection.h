#pragma once

#include "server/db/prepared_statement.h"
#include "std/err/codes.h"
#include "std/time/scope_timer.h"

namespace ZQDB {

/// A connection lent by a DbConnStorage. It belongs to the thread that acquired it: a call from another thread ends
/// the process. It holds a server connection only while it is locked, and must be unlocked and outside any
/// transaction when its last reference goes.
///
/// It also answers DbLiterals, DbLiterals2, DbValueFactory and DbServerVersion.
class DbConnection : public DbValueFactory {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConnection";

    /// Locks count. The first takes a server connection from the storage, which may wait; the last Unlock gives it
    /// back and never throws.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    /// Any thread may ask this.
    virtual uint32_t GetOwnerThreadId() = 0;

    /// The flags it was acquired with.
    virtual int32_t GetFlags() = 0;

    /// Levels count. Only the outermost reaches the server, so an inner rollback undoes nothing. A transaction keeps
    /// the connection locked.
    virtual void TransBegin() = 0;
    virtual void TransCommit() = 0;
    virtual void TransRollback() = 0;
    virtual int32_t GetTransCount() = 0;

    /// These lock the connection themselves. Outside a transaction, a text that the server gives up on for a deadlock
    /// or for lack of memory is run again from its start, up to five times, unless the backend knows that to be
    /// unsafe. ExecuteQuery returns a result set for every `nRsKind`.
    virtual void ExecuteCommand(const std::wstring& wstrCommand) = 0;
    virtual ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const std::wstring& wstrQuery, uint8_t nRsKind = kRsDefault) = 0;

    /// Where the caller's texts end: on SQL Server and MySQL a transaction that a text begins may stay open for the
    /// texts after it, and one still open here is rolled back and raises ERR_NOT_IN_TRANSACTION, which tells a rollback
    /// that the server refused or could not make whole (ERR_CONNECTION_BROKEN when the session was lost before its
    /// state was known; a prepared XA branch is handed off without an error). Needs the lock: the last Unlock rolls
    /// back, quietly, any such transaction still open, before the server connection goes back to the storage.
    virtual void RefuseOpenTransaction() = 0;

    /// Statements are kept by name with the server connection, so these two need the lock, and a statement may be
    /// gone after the next one. Creating replaces a statement of the same name; an unknown name gives null.
    virtual ZQSTD::CAutoPtr<DbPreparedStmt> CreatePreparedStatement(const wchar_t* szwName,
                                                                    const prepstmt_props_t& props) = 0;
    virtual ZQSTD::CAutoPtr<DbPreparedStmt> GetPreparedStatement(const wchar_t* szwName) = 0;

    /// The lock count.
    virtual int32_t IsLocked() = 0;
};

/// Keeps a connection locked for a scope. A null connection is only timed.
class AutoUnlock {
public:
    explicit AutoUnlock(DbConnection* connection) : m_connection(connection) {
        if (m_connection)
            m_connection->Lock();
    }
    AutoUnlock(const AutoUnlock&) = delete;
    AutoUnlock& operator=(const AutoUnlock&) = delete;
    ~AutoUnlock() {
        if (m_connection)
            m_connection->Unlock();
    }

    /// Lets the lock outlive the scope. The caller ends it with DbConnection::Unlock.
    void Keep() { m_connection.Release(); }

private:
    ZQDBG::CDbgTimeMeasurer3<char> m_timer{kModule, "AutoUnlock", 5};
    ZQSTD::CAutoPtr<DbConnection> m_connection;
};

}  // namespace ZQDB
