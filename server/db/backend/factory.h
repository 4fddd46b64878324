#pragma once

#include "server/db/backend.h"
#include "server/db/backend/module.h"
#include "server/db/literals.h"
#include "std/par/params.h"

namespace ZQDB {

/// How long a connect may take, in seconds.
uint32_t ConnectTimeoutSeconds();

/// What every factory does alike: it keeps the connection data and answers for the objects that live in it.
class BackendFactory : public DbInnerConnectionFactory, public DbValueFactory {
public:
    int32_t AddRef() override = 0;
    int32_t Release() override = 0;
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    void GetDefaultLimits(limits_t& limits) override;
    std::wstring GetConnectionString() override { return m_wstrConnectionString; }
    ZQSTD::CAutoPtr<DbValue> CreateValue() override;

protected:
    /// `maxOrdinary` is the default limit of ordinary connections.
    BackendFactory(BackendModule& backend, ZQPAR::Params* pParams, int32_t maxOrdinary);

    /// Members of the derived factory that pass their counting on to it. The catalogue may be null.
    virtual DbLiterals2* Literals() = 0;
    virtual ZQDBPST::DbSqlPst* Catalogue() { return nullptr; }

    /// Allocate, for the factory's own use.
    ZQSTD::CAutoPtr<DbInnerConnection> Connect();

    /// Runs a query for names, values and, where the server gives them, the settings' kinds, and traces each setting
    /// at level 1 as "<label>: name='value'", or as "<label>: name=*" where its value may hold a secret
    /// (ZQSTD::TracedSettingValue).
    void TraceServerSettings(DbInnerConnection& connection, const std::wstring& query, const wchar_t* label) const;

    BackendModule& m_backend;

    /// The factory's own copy.
    ZQPAR::ParamsPtr m_pParams;

    std::wstring m_wstrConnectionString;

private:
    int32_t m_maxOrdinary;
};

/// The body of a backend's entry point, but for its catch block. `Factory` is made from the connection data and
/// proves it in Create().
template <class Factory>
void CreateFactory(ZQPAR::Params* pParams, DbInnerConnectionFactory** ppFactory) {
    ZQSTD_CHECK(pParams, pParams);
    ZQSTD_CHECK_OUT(ppFactory);
    const auto factory = ZQSTD::MakeObject<Factory>(pParams);
    factory->Create();
    factory.CopyTo(ppFactory);
}

}  // namespace ZQDB
