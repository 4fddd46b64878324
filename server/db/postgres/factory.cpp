/*
 * Opens Postgres connections and turns away servers older than version 11. Create opens one
 * connection, stores the server's version number and checks it; GetServerVersion later splits that
 * stored number without asking the server, so it reports 0.0 until Create has run. Allocate builds
 * a new connection object from the factory's parameters.
 */
#include "server/db/postgres/factory.h"

#include "server/db/postgres/connection.h"
#include "server/db/postgres/conninfo.h"
#include "server/db/postgres/module.h"
#include "std/base/query.h"

namespace ZQDBPOSTGRES {
namespace {

constexpr int32_t kMaxOrdinaryConnections = 100;

// From version 10 on, libpq counts major * 10000 + minor: 160003 gives 160003 / 10000 = 16 and
// 160003 % 10000 = 3.
constexpr int kMajorStep = 10'000;
constexpr int kOldestVersion = 11 * kMajorStep;

std::wstring VersionText(int version) {
    return ZQSTD::Format(L"%d.%d", version / kMajorStep, version % kMajorStep);
}

}  // namespace

void CheckServerVersion(int version) {
    const int major = version / kMajorStep;
    const int minor = version % kMajorStep;
    ZQSTD_TRACE(1, kModule, L"Postgres version is %ls (%d.%d) nFullVersion=0x%X", VersionText(version), major, minor,
                major << 16 | minor);
    // The bound itself passes: 110000 is accepted, 100023 is refused.
    if (version < kOldestVersion) {
        ZQSTD_TRACE(1, kModule, L"Postgres Server version is too old.\n");
        ZQERR_THROW(
            ZQDB::kModule, ZQDB::ERR_UNSUPPORTED_SERVER_VERSION,
            L"Postgres Server version is too old. At least version " + VersionText(kOldestVersion) + L" is required.");
    }
}

DbPostgresConnectionFactoryImpl::DbPostgresConnectionFactoryImpl(ZQPAR::Params* pParams)
    : BackendFactory(g_backend, pParams, kMaxOrdinaryConnections) {}

void DbPostgresConnectionFactoryImpl::Create() {
    // This text only describes the connection, so it is built without the password and pass
    // phrase.
    m_wstrConnectionString = BuildConninfo(m_pParams, Secrets::Omit);
    const ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> connection = Connect();
    const auto native = ZQSTD::QueryAs<PostgresConnection>(connection);
    m_serverVersion = PQserverVersion(native->GetConnection());
    CheckServerVersion(m_serverVersion);
    TraceServerSettings(*connection, L"SELECT name, setting, vartype FROM pg_settings ORDER BY category, name;",
                        L"POSTGRES");
}

void DbPostgresConnectionFactoryImpl::Allocate(ZQDB::DbInnerConnection** ppConnection) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBPOSTGRES::DbPostgresConnectionFactoryImpl::Allocate", 3);
    ZQSTD_CHECK_OUT(ppConnection);
    const auto connection = ZQSTD::MakeObject<DbInnerConnectionImpl>();
    connection->Create(m_pParams);
    // The pointer is handed over only after Create has returned, so a connect that throws gives
    // the caller no half-opened object.
    connection.CopyTo(ppConnection);
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

void DbPostgresConnectionFactoryImpl::GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) {
    nMajor = m_serverVersion / kMajorStep;
    nMinor = m_serverVersion % kMajorStep;
    nFlags = 0;
}

void DbPostgresConnectionFactoryImpl::ReportEvents() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBPOSTGRES::DbPostgresConnectionFactoryImpl::ReportEvents", 3);
    // The returned connection is dropped at once; opening it is all that is wanted.
    Connect();
}

}  // namespace ZQDBPOSTGRES
