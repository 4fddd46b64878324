#include "server/db/mysql/module.h"

#include <mysql.h>

#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/factory.h"
#include "server/db/mysql/zqdb_mysql.h"
#include "std/base/shutdown.h"

namespace ZQDBMYSQL {
namespace {

/// The MariaDB client library's variables for a port and a socket, which it reads at its init and takes where a
/// connect names none, and for the folders of its option files.
constexpr const char* kClientLibraryVariables[] = {"MYSQL_TCP_PORT", "MYSQL_UNIX_PORT", "MARIADB_UNIX_PORT",
                                                   "MYSQL_HOME", "MARIADB_HOME"};

}  // namespace

constinit ZQDB::BackendModule g_backend{
    .name = kModule,
    .valueTypeName = "ZQDBMYSQL::DbValueBaseImpl",
    .cellTraceText = L"%hs: m_pData='%hs'\n",
    .statementTracerName = "ZQDB::DbPrepStatementTracer<class ZQDBMYSQL::DbMySqlPreparedStmtEmuImpl>::TraceParameters",
    .clientLibraryVariables = kClientLibraryVariables};

namespace {
constinit ZQSTD::CountedModule g_module;
}

}  // namespace ZQDBMYSQL

void ZQDBMYSQL_Init() {
    ZQDBMYSQL::g_module.Start([] {
        ZQDBMYSQL::g_backend.ForgetClientLibraryVariables();
        if (mysql_server_init(0, nullptr, nullptr) != 0)
            ZQSTD_FatalStop();
        ZQDBMYSQL::RegisterTlsGate();
    });
}

void ZQDBMYSQL_PrepareEnvironment() {
    ZQDBMYSQL::g_backend.ForgetClientLibraryVariables();
}

void ZQDBMYSQL_Deinit() {
    ZQDBMYSQL::g_module.Stop([] {
        ZQDBMYSQL::g_backend.objects.WaitForZero();
        mysql_server_end();
    });
}

void ZQDBMYSQL_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                             ZQERR::Error** ppError) try {
    ZQDB::CreateFactory<ZQDBMYSQL::DbMySqlConnectionFactoryImpl>(pParams, ppFactory);
} catch (...) {
    ZQERR_TRACE_CAUGHT(ZQDBMYSQL::kModule).CopyTo(ppError);
}
