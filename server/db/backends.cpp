/*
 * Maps a database type name to the entry points of its backend, and runs the environment
 * preparation of all three. The name is compared exactly with each entry in turn.
 */
#include "server/db/backends.h"

#include "server/db/ado/zqdb_mssql.h"
#include "server/db/connection_data.h"
#include "server/db/mysql/zqdb_mysql.h"
#include "server/db/postgres/zqdb_postgres.h"

namespace ZQDB {

void PrepareEnvironment() {
    ZQDBMYSQL_PrepareEnvironment();
    ZQDBPOSTGRES_PrepareEnvironment();
    ZQDBMSSQL_PrepareEnvironment();
}

Backend FindBackend(std::wstring_view dbType) {
    const std::initializer_list<Backend> backends = {
        {kDbTypeMySql, ZQDBMYSQL_Init, ZQDBMYSQL_Deinit, ZQDB_GetModuleBuildNumber, ZQDBMYSQL_CreateFactory},
        {kDbTypePostgres, ZQDBPOSTGRES_Init, ZQDBPOSTGRES_Deinit, ZQDB_GetModuleBuildNumber,
         ZQDBPOSTGRES_CreateFactory},
        {kDbTypeSqlServer, ZQDBMSSQL_Init, ZQDBMSSQL_Deinit, ZQDB_GetModuleBuildNumber, ZQDBMSSQL_CreateFactory},
    };
    // The match is returned as a copy, because the list's array lives only until this call ends.
    for (const Backend& backend : backends) {
        if (backend.m_dbType == dbType)
            return backend;
    }
    ZQSTD_ThrowAssertionFailed(__FILE__, __LINE__, R"(!"Unknown db type")");
}

}  // namespace ZQDB
