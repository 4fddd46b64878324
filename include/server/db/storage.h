#pragma once

#include "server/db/connection.h"

namespace ZQPAR {
class Params;
}

/// Counted start and stop of the layer. The last stop waits until every storage is gone that has lent anything.
void ZQDB_Init();
void ZQDB_Deinit();

namespace ZQDB {

/// The high half of the acquisition flags is a category, the low half the priority of a caller who has to wait.
/// The first two categories have connections of their own; all others share theirs.
inline constexpr int32_t DBCT_CATEGORY_GUI = 0x30000;
inline constexpr int32_t DBCT_CATEGORY_LONGWORKER = 0x50000;
inline constexpr int32_t kCategoryOrdinary = 0x40000;

inline constexpr int32_t kNoTimeout = -1;

/// The pool of connections to one database. Any thread may use it.
///
/// It also answers the interfaces below, DbLiterals, DbLiterals2 and DbValueFactory.
class DbConnStorage : public DbValueFactory {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConnStorage";

    /// Call it before the last Release. Refuses further use with ZQSTD 1195, cancels the callers who wait, and
    /// returns when every connection and prepared statement that was lent has been released.
    virtual void Destroy() = 0;

    /// An unlocked connection for the calling thread. `lTimeout` is how many milliseconds its Lock may wait before
    /// it raises ZQSTD 1197.
    virtual void AcquireDbConnection(int32_t nFlags, DbConnection** ppConnection, int32_t lTimeout = kNoTimeout) = 0;

    /// Reports a connection that has been held for hours without finishing a statement.
    virtual void WatchdogCheck() = 0;

    /// Lets the backend repair a database that it found corrupt.
    virtual void CheckDB() = 0;

    /// Reports the server's name and version, then the backend's own events.
    virtual void ReportEvents() = 0;

    virtual uint64_t GetModuleBuildNumber() = 0;

    /// A broken connection is replaced when it is locked or unlocked, which takes from 20 seconds to two minutes.
    /// This stops that for good, for an owner who is about to destroy the storage.
    virtual void ForbidRecreation() = 0;
};

enum LimitType : int32_t { LimitOrdinary = 1, LimitLongWorkers = 2, LimitGui = 3 };

/// How many server connections each category may have. `nType` is a LimitType.
class DbConnStorageLimits : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConnStorageLimits";

    virtual int32_t GetLimit(int32_t nType) = 0;

    /// False when the limit went down, so that more connections may still be open than it allows.
    virtual bool SetLimit(int32_t nType, int32_t nNewValue) = 0;

    /// Closes idle connections until every category is within its limit; false when that took too long.
    virtual bool WaitForLimits(int32_t lWaitTmt) = 0;
};

class DbConnStorageCanceller : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConnStorageCanceller";

    /// Ends the server session of every lent connection, through one more that it waits `lTimeout` for.
    virtual void CancelAllBusy(int32_t lTimeout) = 0;
};

class DbServerVersion : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbServerVersion";

    /// The flags are the backend's own.
    virtual void GetDbServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) = 0;
};

/// Creates a storage for the connection data (connection_data.h). It has one server connection and lends only
/// kCategoryOrdinary. Tries four times, some seconds apart, unless the server refuses the login.
void DoCreateDbConnStorage(ZQPAR::Params* pParams, DbConnStorage** ppStorage);

}  // namespace ZQDB
