#pragma once

#include "server/db/inner_interfaces.h"
#include "server/db/module.h"
#include "std/err/catch.h"

namespace ZQDB {

/// Runs a backend's statement under its connection's lock and rerun policy, and only while that connection holds the
/// inner connection that the statement was made on. The storage's pool creates it.
class DbPreparedStmtWrapperImpl : public DbPreparedStmtWrapper {
public:
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    ZQSTD::CAutoPtr<DbFields> GetParameters() override;
    ZQSTD::CAutoPtr<DbRecordset> Execute(uint8_t nRsType) override;
    void ExecuteNoRs() override;

    void Init(DbConnection* pCon, DbPreparedStmt* pStmt) override;
    void Destroy() override;

    /// For the pool.
    void Reset() { Destroy(); }

private:
    class Parameters;

    ZQSTD::CAutoPtr<DbInnerConnection> CurrentInnerConnection() const;
    void CheckSameConnection() const;

    template <class Action>
    auto Locked(Action action);

    template <class Attempt>
    ZQSTD::CAutoPtr<DbRecordset> Run(const ZQERR::CatchSite& site, Attempt attempt);

    ZQSTD::ModuleClass m_live{LiveObjects()};
    ZQSTD::CAutoPtr<DbConnection> m_pCon;
    ZQSTD::CAutoPtr<DbInnerConnection> m_pInner;
    ZQSTD::CAutoPtr<DbPreparedStmt> m_pStmt;
};

}  // namespace ZQDB
