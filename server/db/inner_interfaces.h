#pragma once

#include "server/db/backend.h"
#include "server/db/connection.h"
#include "server/db/literals.h"

// How the storage, its connection objects and their statement wrappers see each other.
namespace ZQDB {

class DbPreparedStmtWrapper : public DbPreparedStmt {
public:
    static constexpr const char* kTypeName = "ZQDB::DbPreparedStmtWrapper";

    /// `pStmt` belongs to the inner connection that `pCon` holds now.
    virtual void Init(DbConnection* pCon, DbPreparedStmt* pStmt) = 0;
    virtual void Destroy() = 0;
};

class DbInnerConnStorage : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbInnerConnStorage";

    /// Lends a tested connection to the calling thread, waiting up to `lTimeout` milliseconds for one.
    virtual void AllocateConnection(int32_t nFlags, int32_t lTimeout, DbInnerConnection** ppConnection) = 0;

    /// Takes it back, and replaces it first when it is broken.
    virtual void FreeConnection(DbInnerConnection* pConnection) = 0;

    virtual ZQSTD::CAutoPtr<DbPreparedStmtWrapper> CreatePreparedStmtWrapper() = 0;

    /// The backend's objects, which live as long as the storage.
    virtual ZQSTD::CAutoPtr<DbValueFactory> GetValueFactory() = 0;
    virtual ZQSTD::CAutoPtr<DbLiterals> GetLiterals() = 0;
    virtual ZQSTD::CAutoPtr<DbLiterals2> GetLiterals2() = 0;

    /// Without the password.
    virtual std::wstring GetConnectionString() = 0;

    /// Restarts the time that the watchdog measures.
    virtual void ResetUsageTime(DbInnerConnection* pConnection) = 0;
};

class DbSharedConnection : public DbConnection {
public:
    static constexpr const char* kTypeName = "ZQDB::DbSharedConnection";

    /// Makes the calling thread the owner.
    virtual void Init(int32_t nFlags, int32_t lTimeout, DbInnerConnStorage* pStorage) = 0;

    /// Makes the object idle again. Never throws.
    virtual void Destroy() = 0;
};

class DbConnectionWrapper : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConnectionWrapper";

    /// The only flag: prepared statements run once, under the caller's lock.
    static constexpr int32_t kFlagDirectStatements = 1;

    virtual bool GetFlag(int32_t nFlag) = 0;
    virtual void SetFlag(int32_t nFlag, bool bValue) = 0;
    virtual void ResetUsageTime() = 0;
};

}  // namespace ZQDB
