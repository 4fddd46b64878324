#include "server/db/postgres/module.h"

#include <libpq-fe.h>

#include "server/db/postgres/factory.h"
#include "server/db/postgres/zqdb_postgres.h"

namespace ZQDBPOSTGRES {
namespace {

/// libpq's variables (PQconndefaults, and those it reads besides) for an address or a port, which the connection
/// data give but a service would replace; for a service and the files that hold services; and for the versions of
/// TLS. PGHOSTADDR is taken over the host that the connect is given.
constexpr const char* kClientLibraryVariables[] = {
    "PGHOST",
    "PGHOSTADDR",
    "PGPORT",
    "PGSERVICE",
    "PGSERVICEFILE",
    "PGSYSCONFDIR",
    "PGSSLMINPROTOCOLVERSION",
    "PGSSLMAXPROTOCOLVERSION",
};

}  // namespace

constinit ZQDB::BackendModule g_backend{
    .name = kModule,
    .valueTypeName = "ZQDBPOSTGRES::DbValueBaseImpl",
    .statementTracerName =
        "ZQDB::DbPrepStatementTracer<class ZQDBPOSTGRES::DbPostgresPreparedStmtEmuImpl>::TraceParameters",
    // A text is one request, and a transaction open after it is lost work unless the text says otherwise.
    .transactionsSpanTexts = false,
    .clientLibraryVariables = kClientLibraryVariables};

namespace {
constinit ZQSTD::CountedModule g_module;
}

}  // namespace ZQDBPOSTGRES

void ZQDBPOSTGRES_Init() {
    ZQDBPOSTGRES::g_module.Start([] {
        PQinitOpenSSL(1, 1);
        ZQDBPOSTGRES::g_backend.ForgetClientLibraryVariables();
    });
}

void ZQDBPOSTGRES_PrepareEnvironment() {
    ZQDBPOSTGRES::g_backend.ForgetClientLibraryVariables();
}

void ZQDBPOSTGRES_Deinit() {
    ZQDBPOSTGRES::g_module.Stop([] { ZQDBPOSTGRES::g_backend.objects.WaitForZero(); });
}

void ZQDBPOSTGRES_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                                ZQERR::Error** ppError) try {
    ZQDB::CreateFactory<ZQDBPOSTGRES::DbPostgresConnectionFactoryImpl>(pParams, ppFactory);
} catch (...) {
    ZQERR_TRACE_CAUGHT(ZQDBPOSTGRES::kModule).CopyTo(ppError);
}
