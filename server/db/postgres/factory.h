#pragma once

#include "server/db/backend/factory.h"
#include "server/db/postgres/literals.h"
#include "server/db/schema_prepared4postgres/catalogue.h"

namespace ZQDBPOSTGRES {

/// Traces a version as libpq counts it, and raises ERR_UNSUPPORTED_SERVER_VERSION when it is too old.
void CheckServerVersion(int version);

class DbPostgresConnectionFactoryImpl : public ZQDB::BackendFactory {
public:
    explicit DbPostgresConnectionFactoryImpl(ZQPAR::Params* pParams);

    /// Opens one connection, checks the server's version and traces its settings.
    void Create();

    void Allocate(ZQDB::DbInnerConnection** ppConnection) override;
    void GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) override;
    void ReportEvents() override;

private:
    ZQDB::DbLiterals2* Literals() override { return &m_literals; }
    ZQDBPST::DbSqlPst* Catalogue() override { return &m_catalogue; }

    DbLiteralsImpl m_literals{static_cast<DbInnerConnectionFactory&>(*this)};
    ZQDBPST_POSTGRES::CDbSqlPst m_catalogue{static_cast<DbInnerConnectionFactory&>(*this)};
    int m_serverVersion = 0;
};

}  // namespace ZQDBPOSTGRES
