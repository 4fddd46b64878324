#pragma once

#include <array>
#include <functional>

#include "server/db/backends.h"
#include "server/db/connection_impl.h"
#include "server/db/statement_wrapper.h"
#include "server/db/values_pool.h"
#include "server/db/waiting_clients.h"
#include "std/par/value.h"
#include "std/thr/object_lock.h"
#include "std/tp/thread_pool.h"

namespace ZQDB {

enum class StorageMode {
    /// One connection of kCategoryOrdinary, replaced only when it breaks.
    SingleConnection,

    /// The backend's limits and all categories. A thread that acquires twice gets the same object, and connections
    /// are replaced as they age.
    Pooled,
};

/// What a backend of `dbType` is given: SQL Server the caller's container itself; MySQL and PostgreSQL a copy with
/// the TLS server flags that are set (texts that are not empty, bools that are true) and the install mode on.
ZQPAR::ParamsPtr ParamsForBackend(ZQPAR::Params* params, std::wstring_view dbType);

/// Runs `connect` until it succeeds, at most four times with a random pause of 2 to 20 s before each repetition. The
/// error of the last attempt is thrown; so is at once an error that no repetition could mend (a refused login,
/// settings that name no usable server), any error when ZQVT_UNIT_TEST is "1", and the error of an attempt after which
/// the process began to shut down. A test that repeats puts a clock in place (ZQSTD::SetTickSource) that skips the
/// pause.
void WithConnectTries(const std::function<void()>& connect);

/// Keeps the storage's backend started, until all else of the storage is gone.
class DbModuleInitDeinit {
protected:
    ~DbModuleInitDeinit();
    void StartBackend(const Backend& backend);

    Backend m_backend{};
};

/// The storage. Its code is divided by task:
///
///     storage_setup.cpp      creation and end
///     storage_lending.cpp    lending and taking back
///     storage_liveness.cpp   testing and recreating connections
///     storage_upkeep.cpp     limits, clean-up, watchdog, cancellation, reports
///
/// One lock guards the records, the waiting clients, the limits and the two pools. Nothing connects, tests or waits
/// under it. Every running operation and every lent object also holds a use of `m_usage`, which Destroy waits for.
class DbConnStorageImpl : private DbModuleInitDeinit,
                          public DbConnStorage,
                          public DbInnerConnStorage,
                          public DbServerVersion,
                          public DbConnStorageLimits,
                          public DbConnStorageCanceller,
                          public ZQTP::ThreadsPool::Worker,
                          private ZQSTDEX::ValuesPool<DbConnectionImpl>,
                          private ZQSTDEX::ValuesPool<DbPreparedStmtWrapperImpl> {
public:
    /// Only a thread pool could assign another.
    static constexpr int32_t kCleanupWorkerId = 0;

    explicit DbConnStorageImpl(StorageMode mode) : DbConnStorageImpl(mode, ZQSTD::NewCriticalSection()) {}
    ~DbConnStorageImpl() override;

    /// One attempt. Call Destroy also when it fails.
    void Create(ZQPAR::Params* pParams);

    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    ZQSTD::CAutoPtr<DbValue> CreateValue() override;
    void Destroy() override;
    void AcquireDbConnection(int32_t nFlags, DbConnection** ppConnection, int32_t lTimeout) override;
    void WatchdogCheck() override;
    void CheckDB() override;
    void ReportEvents() override;
    uint64_t GetModuleBuildNumber() override;
    void ForbidRecreation() override { m_recreationAllowed = false; }

    void AllocateConnection(int32_t nFlags, int32_t lTimeout, DbInnerConnection** ppConnection) override;
    void FreeConnection(DbInnerConnection* pConnection) override;
    ZQSTD::CAutoPtr<DbPreparedStmtWrapper> CreatePreparedStmtWrapper() override;
    ZQSTD::CAutoPtr<DbValueFactory> GetValueFactory() override;
    ZQSTD::CAutoPtr<DbLiterals> GetLiterals() override;
    ZQSTD::CAutoPtr<DbLiterals2> GetLiterals2() override;
    std::wstring GetConnectionString() override { return m_pFactory->GetConnectionString(); }
    void ResetUsageTime(DbInnerConnection* pConnection) override;

    void GetDbServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) override {
        m_pFactory->GetServerVersion(nMajor, nMinor, nFlags);
    }

    int32_t GetLimit(int32_t nType) override;
    bool SetLimit(int32_t nType, int32_t nNewValue) override;
    bool WaitForLimits(int32_t lWaitTmt) override;

    void CancelAllBusy(int32_t lTimeout) override;

    /// Closes the connections that have been idle too long.
    int32_t RunWorker(int32_t workerId) override;

private:
    using ConnectionPool = ZQSTDEX::ValuesPool<DbConnectionImpl>;
    using StatementPool = ZQSTDEX::ValuesPool<DbPreparedStmtWrapperImpl>;

    /// One use of the storage; ZQSTD 1195 before it is created and after it is given up.
    class Use : public ZQSTD::AutoObjectLock {
    public:
        explicit Use(DbConnStorageImpl& storage);
    };

    /// A number for each LimitType.
    class PerLimit {
    public:
        uint32_t& operator[](int32_t type) { return m_numbers.at(type - LimitOrdinary); }

    private:
        std::array<uint32_t, 3> m_numbers{};
    };

    /// What a caller gets under the lock: a connection, a place in the queue, or neither, with leave to open one.
    struct Claim {
        RecordPtr record;
        ClientPtr client;
    };

    DbConnStorageImpl(StorageMode mode, ZQSTD::CriticalSection* lock);

    void LoadLimits();

    ZQSTD::CAutoPtr<DbConnection> AllocateSharedConnection(int32_t nFlags, int32_t lTimeout);
    void Return(std::unique_ptr<ConnectionPool::Pooled> connection) override;
    void Return(std::unique_ptr<StatementPool::Pooled> statement) override;

    Claim ClaimOrReserve(int32_t nFlags, int32_t lTimeout);
    Claim OpenReserved(int32_t nFlags, int32_t lTimeout);
    Claim ClaimAfterFailure(int32_t nFlags, int32_t lTimeout, ZQERR::Error* error);
    RecordPtr TakeIdle(int32_t nFlags);
    bool HasCompatible(int32_t nFlags) const;
    RecordPtr FindRecord(DbInnerConnection* connection) const;
    void MakeAvailable(CDbConnectionInfo& record);

    /// For the thread that holds the connection. False when it had to be replaced and that failed.
    bool CheckBeforeUse(CDbConnectionInfo& record);
    bool IsAlive(CDbConnectionInfo& record);
    void MarkConnectionsAsSuspicious();
    bool TryToRecreateConnection(CDbConnectionInfo& record, bool bWaitFirst);
    void Reconnect(CDbConnectionInfo& record);
    void GiveUp();

    /// `bAll` closes every idle connection that the minimum allows. Returns how many are left.
    PerLimit CleanConnections(bool bAll);
    bool IsDueForRemoval(const CDbConnectionInfo& record, bool bAll, uint64_t now);
    std::wstring DescribeHang();

    const StorageMode m_mode;
    DialectForwarders m_dialect{static_cast<DbConnStorage&>(*this)};
    ZQSTD::ObjectLock m_usage{ZQSTD::CommonLock()};
    ZQSTD::CAutoPtr<DbInnerConnectionFactory> m_pFactory;
    std::atomic<bool> m_recreationAllowed{true};
    std::atomic<bool> m_destroying{false};

    ZQSTD::CAutoPtr<ZQSTD::CriticalSection> m_lock;
    PerLimit m_maximum;
    PerLimit m_count;  ///< With those that are still being opened.
    uint32_t m_minOrdinary = 1;
    uint32_t m_idleQuantumMs = 0;
    WaitingClients m_clients{m_lock};
    std::map<DbInnerConnection*, RecordPtr> m_mapCons;
    std::optional<uint64_t> m_lastCreationFailure;
};

}  // namespace ZQDB
