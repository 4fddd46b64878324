/*
 * Joins the public connection interfaces to the owner, lock and transaction state behind them.
 * Init ties the object to a storage and to the calling thread; Destroy, directly or through Reset,
 * puts it back into the idle state, ready for another Init. Between the two, the methods defined
 * in the source file mostly check the owner thread before they touch that state.
 */
#pragma once

#include "server/db/forwarders.h"
#include "server/db/module.h"
#include "server/db/storage.h"
#include "std/err/catch.h"

namespace ZQDB {

/// The connection that callers see, the same for every backend. It holds an inner connection exactly while it is
/// locked, and a transaction holds one of its locks. The storage's pool creates it.
class DbConnectionImpl : public DbSharedConnection,
                         public DbConnectionWrapper,
                         public DbServerVersion,
                         public ZQDBLL::DbLowLevelInnerConnection,
                         public DbInnerConnectionAccessor {
public:
    // Left pure, so the counting belongs to the class that derives from this one.
    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    ZQSTD::CAutoPtr<DbValue> CreateValue() override { return m_dialect.Values().CreateValue(); }
    void Lock() override;
    void Unlock() override;
    // Makes no owner check. The result is 0 while the object has no owner.
    uint32_t GetOwnerThreadId() override { return m_owner; }
    int32_t GetFlags() override;
    void TransBegin() override;
    void TransCommit() override { TransEnd(true); }
    void TransRollback() override { TransEnd(false); }
    int32_t GetTransCount() override;
    void ExecuteCommand(const std::wstring& wstrCommand) override;
    ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const std::wstring& wstrQuery, uint8_t nRsKind) override;
    ZQSTD::CAutoPtr<DbPreparedStmt> CreatePreparedStatement(const wchar_t* szwName,
                                                            const prepstmt_props_t& props) override;
    ZQSTD::CAutoPtr<DbPreparedStmt> GetPreparedStatement(const wchar_t* szwName) override;
    int32_t IsLocked() override;
    void RefuseOpenTransaction() override;

    void Init(int32_t nFlags, int32_t lTimeout, DbInnerConnStorage* pStorage) override;
    void Destroy() override;

    // False for every flag but kFlagDirectStatements, even after SetFlag.
    bool GetFlag(int32_t nFlag) override { return nFlag == kFlagDirectStatements && m_directStatements; }
    void SetFlag(int32_t nFlag, bool bValue) override;
    void ResetUsageTime() override;

    void GetDbServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) override;

    ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const char* szCommand, int32_t nRsType) override;
    ZQSTD::CAutoPtr<DbRecordset> CreateServerSideRs(const wchar_t* szwText, uint32_t nPageSize) override;

    // Makes no check either, and gives null while the connection is unlocked.
    ZQSTD::CAutoPtr<DbInnerConnection> GetInnerConnection() override { return m_pCon; }

    /// For the pool, when the owner has let go of the object.
    void Reset();

private:
    static constexpr uint32_t kNoOwner = 0;
    // The flags before Init and again after Destroy.
    static constexpr int32_t kIdleFlags = 9;

    void CheckOwner() const;
    void CheckLocked() const;
    void CheckNoTransaction() const;
    void TransEnd(bool bCommit);
    ZQSTD::CAutoPtr<DbRecordset> ExecuteWithReruns(const ZQERR::CatchSite& site, const std::wstring& text,
                                                   int32_t nRsType);
    ZQSTD::CAutoPtr<DbPreparedStmt> Wrap(DbPreparedStmt* statement);
    ZQSTD::CAutoPtr<ZQDBLL::DbLowLevelInnerConnection> LowLevel() const;

    ZQSTD::ModuleClass m_live{LiveObjects()};
    DialectForwarders m_dialect{static_cast<DbSharedConnection&>(*this)};
    int32_t m_flags = kIdleFlags;
    // Handed to the storage with the flags each time the first lock allocates a connection.
    int32_t m_timeout = 0;
    ZQSTD::CAutoPtr<DbInnerConnStorage> m_pStorage;
    uint32_t m_owner = kNoOwner;
    // Above 0 exactly while m_pCon is set.
    int32_t m_lLockCnt = 0;
    // The nesting depth, which accounts for one lock however deep it is: Lock and two TransBegin
    // calls leave both counts at 2.
    int32_t m_transactions = 0;
    ZQSTD::CAutoPtr<DbInnerConnection> m_pCon;
    bool m_directStatements = false;
};

}  // namespace ZQDB
