#include "server/dbutils/db_install.h"

#include "server/db/literals.h"
#include "server/db/storage.h"
#include "server/dbutils/connection_params.h"
#include "server/dbutils/db_helper.h"
#include "std/base/query.h"
#include "std/err/catch.h"
#include "std/trc/secrets.h"
#include "std/trc/tracer.h"

namespace ZQDBINST {
namespace {

constexpr const wchar_t* kModule = L"DBINST";

struct Facade {
    ZQSTD::CAutoPtr<ZQDB::DbConnStorage> storage;
    ZQSTD::CAutoPtr<ZQDB::DbConnection> connection;
    ZQERR::ErrorPtr lastError;
};

/// Never destroyed: releasing a connection that is still locked at exit would be a critical error.
Facade& TheFacade() {
    static Facade& facade = *new Facade;
    return facade;
}

void TraceServerVersion(ZQDB::DbConnStorage* storage, ZQDB::DbConnection* connection) {
    const auto pDbLiterals = ZQSTD::QueryAs<ZQDB::DbLiterals>(storage);
    ZQSTD_ASSERT(pDbLiterals);
    const int32_t dialect = pDbLiterals->GetDbType();
    if (dialect == ZQDB::DialectSqlServer) {
        // The connection traces the version that it is asked for.
        const auto pDbSrvVer = ZQSTD::QueryAs<ZQDB::DbServerVersion>(connection);
        ZQSTD_ASSERT(pDbSrvVer);
        int32_t major = 0;
        int32_t minor = 0;
        int32_t flags = 0;
        pDbSrvVer->GetDbServerVersion(major, minor, flags);
    } else if (dialect == ZQDB::DialectMySql) {
        const auto records = connection->ExecuteQuery(L"SELECT @@VERSION");
        const std::wstring version = ZQDB::DbValueHolder(records->Fields()->Item(0)).GetWstring();
        ZQSTD_TRACE(4, kModule, L"@@VERSION is %ls\n", ZQSTD::TracedSettingValue(L"version", version));
    }
}

void Connect(ZQPAR::Params* pConnData_) {
    const ZQPAR::ParamsPtr data = ZQDBUT::NormalizeConnectionData(pConnData_);
    ZQDBINST_Destroy();

    Facade& facade = TheFacade();
    ZQDB::DoCreateDbConnStorage(data, facade.storage.Out());
    ZQSTD::CAutoPtr<ZQDB::DbConnection> connection;
    facade.storage->AcquireDbConnection(ZQDB::kCategoryOrdinary, connection.Out());
    // Kept only once it is locked, as ZQDBINST_Destroy unlocks it.
    connection->Lock();
    facade.connection = connection;
    TraceServerVersion(facade.storage, connection);
}

void SetErrorString(ZQERR::Error* error) {
    ZQSTD_TRACE(1, kModule, L"\n\nSetErrorStringData: Error occured in call '%ls'\n\n", L"ZQDBINST_Create");
    ZQERR::TraceCaughtError(1, error, kModule, __FILE__, __LINE__, "ZQDBINST::SetErrorString");
    const std::wstring localized = ZQERR::LocalizedText(error);
    ZQSTD_TRACE(1, kModule, L"SetErrorStringData('%ls')\n", localized.empty() ? error->GetMsg() : localized.c_str());
}

}  // namespace
}  // namespace ZQDBINST

int32_t ZQDBINST_Create(const wchar_t* szwServerType, const wchar_t* szwLogin, const wchar_t* szwPassword,
                        const wchar_t* szwHost, int32_t nPort, const wchar_t* szwDatabase,
                        const wchar_t* /*szwReserved*/, const wchar_t* szwSchema, const wchar_t* szwTablespace,
                        ZQDBINST::ServerSource source) {
    using namespace ZQDBINST;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBINST_Create", 1);
    ZQSTD::TraceUserName(1);
    try {
        Connect(BuildConnectionParams(
            {szwServerType, szwLogin, szwPassword, szwHost, nPort, szwDatabase, szwSchema, szwTablespace, source}));
        return 0;
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule);
        ZQDBINST_Destroy();
        TheFacade().lastError = error;
        SetErrorString(error);
        return -error->GetId();
    }
}

void ZQDBINST_Destroy() {
    using namespace ZQDBINST;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBINST_Destroy", 1);
    ZQSTD::TraceUserName(1);

    Facade& facade = TheFacade();
    if (facade.connection) {
        // Otherwise a broken connection would be replaced, for up to two minutes, only to be closed.
        facade.storage->ForbidRecreation();
        facade.connection->Unlock();
        facade.connection.Release();
    }
    if (facade.storage) {
        facade.storage->Destroy();
        facade.storage.Release();
    }
    facade.lastError.Release();
}

ZQSTD::CAutoPtr<ZQDB::DbConnection> ZQDBINST_GetConnection() {
    if (!ZQDBINST::TheFacade().connection)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);
    return ZQDBINST::TheFacade().connection;
}

ZQERR::ErrorPtr ZQDBINST_GetLastError() {
    return ZQDBINST::TheFacade().lastError;
}
