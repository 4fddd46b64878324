/*
 * Declares the factory that hands out connections, the SQL dialect and the statement catalogue of
 * the ADO backend. The dialect and the catalogue are members, so the pointers returned for them
 * are good only while the factory lives.
 */
#pragma once

#include "server/db/ado/literals.h"
#include "server/db/backend/factory.h"
#include "server/db/schema_prepared4sqlsrv/catalogue.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQDBADO {

class DbAdoConnectionFactoryImpl : public ZQDB::BackendFactory {
public:
    explicit DbAdoConnectionFactoryImpl(ZQPAR::Params* pParams);

    /// Builds the connection string, opens one connection and learns the server's version and edition.
    void Create();

    void Allocate(ZQDB::DbInnerConnection** ppConnection) override;
    void GetDefaultLimits(ZQDB::limits_t& limits) override;
    void GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) override;
    void CheckDB() override;
    ZQSTD::CAutoPtr<ZQDB::DbValue> CreateValue() override;

private:
    static constexpr int32_t kDefaultConnectTimeout = 15;

    ZQDB::DbLiterals2* Literals() override { return &m_literals; }
    ZQDBPST::DbSqlPst* Catalogue() override { return &m_catalogue; }

    // This member and the catalogue are built from a reference to the factory while its later
    // fields, such as the connection string, do not exist yet. Their constructors may keep the
    // reference but must not reach those fields through it.
    DbLiteralsImpl m_literals{static_cast<DbInnerConnectionFactory&>(*this)};
    ZQDBPST_SQLSRV::CDbSqlPst m_catalogue{static_cast<DbInnerConnectionFactory&>(*this)};
    ZQVTPWD::pswd_basic_string<wchar_t> m_connectionString;
    int32_t m_nMajorVersion = 0;
    int32_t m_nMinorVersion = 0;
    int32_t m_nFlags = 0;
    bool m_bExpress = false;
    /// Seconds; a server flag ZQDBADO_ConnectTimeout of 1 to 599 replaces it.
    int32_t m_lConnectTimeout = kDefaultConnectTimeout;
};

}  // namespace ZQDBADO
