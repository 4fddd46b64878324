#include "server/db/ado/module.h"

#include "platform/ado/connection.h"
#include "server/db/ado/errors.h"
#include "server/db/ado/factory.h"
#include "server/db/ado/zqdb_mssql.h"
#include "std/base/shutdown.h"

namespace ZQDBADO {
namespace {

/// FreeTDS's variables for a host, a port and the TDS version, which it takes over its configuration; for the
/// server's name; and for the folders of its configuration files and of the interfaces file. FREETDSCONF, the name
/// of its configuration file, is replaced instead: from the first init on it names the layer's own file
/// (PrepareClientConfiguration).
constexpr const char* kClientLibraryVariables[] = {"TDSHOST", "TDSPORT", "TDSVER", "TDSQUERY",
                                                   "DSQUERY", "FREETDS", "SYBASE"};

}  // namespace

constinit ZQDB::BackendModule g_backend{
    .name = kModule,
    .valueTypeName = "ZQDBADO::DbAdoValueBaseImpl",
    .errorLevels = {3, 3, 1},
    .deadConnectionText = L"Connection is dead (SessionId=%d). Below is error msg got when try to check connection:\n",
    .clientLibraryVariables = kClientLibraryVariables};

void CreatePools();
void DeletePools();

namespace {
constinit ZQSTD::CountedModule g_module;
}

}  // namespace ZQDBADO

void ZQDBMSSQL_Init() {
    ZQDBADO::g_module.Start([] {
        // Half-built pools would fail every result later, far from the cause.
        try {
            // Both change the environment only where ZQDBMSSQL_PrepareEnvironment has not, as in a process that
            // does not start as the tool does.
            ZQDBADO::g_backend.ForgetClientLibraryVariables();
            platform::ado::PrepareClientConfiguration();
            ZQDBADO::CreatePools();
        } catch (...) {
            ZQERR_TRACE_CAUGHT(ZQDBADO::kModule, {1});
            ZQSTD_FatalStop();
        }
    });
}

void ZQDBMSSQL_PrepareEnvironment() {
    ZQDBADO::g_backend.ForgetClientLibraryVariables();
    try {
        platform::ado::PrepareClientConfiguration();
    } catch (...) {
        // The init tries again, and reports what fails.
    }
}

void ZQDBMSSQL_Deinit() {
    // The pools live on in the objects still taken from them.
    ZQDBADO::g_module.Stop([] {
        ZQDBADO::DeletePools();
        ZQDBADO::g_backend.objects.WaitForZero();
    });
}

void ZQDBMSSQL_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                             ZQERR::Error** ppError) try {
    ZQDB::CreateFactory<ZQDBADO::DbAdoConnectionFactoryImpl>(pParams, ppFactory);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQDBADO::CaughtError(L"", nullptr, nullptr);
    ZQERR::TraceError(error, ZQERR_SITE(ZQDBADO::kModule), {3, 1}).CopyTo(ppError);
}
