/*
 * Opens ADO connections for the database layer and records what kind of server is at the other
 * end. Create must run first: it fixes the connection string that Allocate opens, makes one
 * connection, and reads edition and version through it for GetServerVersion to hand out later.
 * Errors of the client layer are converted to ZQDB errors before they leave Allocate. CheckDB acts
 * on the persistent corruption flag that the error conversion sets, and clears it once the repair
 * has gone through.
 */
#include "server/db/ado/factory.h"

#include <cstdlib>

#include "server/db/ado/connection.h"
#include "server/db/ado/conninfo.h"
#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/ado/value.h"
#include "server/srvinst/server_flags.h"
#include "std/conf/product_mode.h"
#include "std/par/logger.h"
#include "std/rpt/error_for_report.h"
#include "std/rpt/reporter.h"
#include "std/strings/numbers.h"
#include "std/strings/regex.h"
#include "std/thr/impersonation_keeper.h"

namespace ZQDBADO {
namespace {

constexpr int32_t kExpressEditions[] = {-1592396055, -133711905};
// Bits of m_nFlags, combined with OR, so a caller has to test them singly rather than compare the
// whole value.
constexpr int32_t kFlagExpress = 1;
constexpr int32_t kFlagAzure = 2;
constexpr int32_t kMaxConnectTimeout = 599;
constexpr const wchar_t* ZQDBADO_DbCorrupt = L"ZQDBADO_DbCorrupt";

// Queried one at a time, and only when Create runs with level 4 tracing; the list feeds the log
// and decides nothing.
constexpr const wchar_t* kProperties[] = {L"Collation",
                                          L"CollationID",
                                          L"ComparisonStyle",
                                          L"Edition",
                                          L"EditionID",
                                          L"EngineEdition",
                                          L"InstanceName",
                                          L"IsClustered",
                                          L"IsFullTextInstalled",
                                          L"IsIntegratedSecurityOnly",
                                          L"IsSingleUser",
                                          L"LCID",
                                          L"MachineName",
                                          L"ProcessID",
                                          L"ProductVersion",
                                          L"ProductLevel",
                                          L"ResourceLastUpdateDateTime",
                                          L"ResourceVersion",
                                          L"ServerName",
                                          L"SqlCharSet",
                                          L"SqlCharSetName",
                                          L"SqlSortOrder",
                                          L"SqlSortOrderName"};

/// Read at each call from the live environment, not from the start-up snapshot.
bool IsUnitTest() {
    const char* value = std::getenv("ZQVT_UNIT_TEST");
    return value && std::string_view(value) == "1";
}

// Returns null when the query gives no record set or no row. A row holding SQL NULL still gives a
// value object, which is why the property loop in Create tests IsNull as well.
ZQSTD::CAutoPtr<ZQDB::DbValue> FirstField(DbInnerAdoConnectionImpl& connection, const std::wstring& query) {
    const ZQSTD::CAutoPtr<ZQDB::DbRecordset> records = connection.QueryOwn(query);
    if (!records || records->DbEOF())
        return {};
    return records->Fields()->Item(0);
}

}  // namespace

DbAdoConnectionFactoryImpl::DbAdoConnectionFactoryImpl(ZQPAR::Params* pParams)
    : BackendFactory(g_backend, pParams, 200) {}

void DbAdoConnectionFactoryImpl::Create() {
    // The string has to be in place before Connect, because Allocate opens with this member.
    // GenerateConnectionString may itself make up to two test connections.
    m_connectionString = ZQDB::GenerateConnectionString(m_pParams);
    ZQSTD_CHECK(!m_connectionString.empty(), szwConnectionString);
    // The description ends before the password key, so this member can serve for display while the
    // full string stays in m_connectionString.
    m_wstrConnectionString = DescribeConnectionString(m_connectionString);
    m_literals.Init();
    const ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> inner = Connect();
    // Allocate made it.
    auto* connection = static_cast<DbInnerAdoConnectionImpl*>(inner.Get());

    if (ZQSTD::IsTraced(4, kModule)) {
        ZQSTD_TRACE(4, kModule, L"SQL Server version info");
        const ZQPAR::ParamsPtr properties = ZQPAR::MakeParams();
        for (const wchar_t* name : kProperties) {
            const auto value = FirstField(*connection, std::wstring(L"SELECT SERVERPROPERTY('") + name + L"');");
            // Properties that the server does not know come back as NULL and are left out of the
            // log.
            if (value && !value->IsNull())
                if (const ZQPAR::ValuePtr item = value->GetValue())
                    properties->ReplaceValue(name, item);
        }
        ZQPARLOG_LogParams3(4, kModule, properties, nullptr);
    }
    const auto edition = FirstField(*connection, L"SELECT SERVERPROPERTY('EditionID');");
    // Without a row the id becomes 0, which matches neither Express id.
    const int32_t editionId = edition ? edition->GetInt() : 0;
    m_bExpress = editionId == kExpressEditions[0] || editionId == kExpressEditions[1];

    const auto version = FirstField(*connection, L"SELECT SERVERPROPERTY('ProductVersion') AS ProductVersion");
    std::vector<std::wstring> groups;
    // All four numeric parts must be present; "15.0.2000.5" gives major 15 and minor 0. If the
    // text does not match, both members keep the values they had.
    if (version && ZQSTD::MatchT(LR"((\d+)\.(\d+)\.(\d+)\.(\d+))", version->GetWstring().c_str(), groups) &&
        groups.size() == 4) {
        ZQSTD::ParseInt32(groups[0].c_str(), &m_nMajorVersion);
        ZQSTD::ParseInt32(groups[1].c_str(), &m_nMinorVersion);
    }
    if (m_bExpress)
        m_nFlags |= kFlagExpress;
    const auto name = FirstField(*connection, L"SELECT SERVERPROPERTY('Edition')");
    // Azure is recognised by the exact edition name, not by its id, and independently of the
    // Express bit.
    if (name && name->GetWstring() == L"SQL Azure")
        m_nFlags |= kFlagAzure;
    ZQSTD_TRACE(3, kModule, L"Database server\n\tversion: %u, subver: %u, flags: %u\n", m_nMajorVersion,
                m_nMinorVersion, m_nFlags);
    const int32_t timeout = ZQSRV::LoadServerFlag(L"ZQDBADO_ConnectTimeout", 0);
    // Values outside 1 to 599 are ignored, not clamped: 600 leaves the timeout as it was. The flag
    // is read after Connect above, so it takes effect from the next connection on.
    if (timeout >= 1 && timeout <= kMaxConnectTimeout)
        m_lConnectTimeout = timeout;
}

// The function-level handler sees every failure, including a bad out pointer and the errors
// rethrown by the inner handler, so the level 1 trace and the localisation are done in one place.
void DbAdoConnectionFactoryImpl::Allocate(ZQDB::DbInnerConnection** ppConnection) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBADO::DbAdoConnectionFactoryImpl::Allocate", 4);
    const ZQWAT::CImpersonationKeeper ownIdentity;
    ZQSTD_CHECK_OUT(ppConnection);
    try {
        auto connection = std::make_shared<platform::ado::Connection>();
        connection->SetCommandTimeout(0);
        // Unit tests get four times the limit, so a timeout of 30 would become 120.
        connection->SetConnectionTimeout(m_lConnectTimeout * (IsUnitTest() ? 4 : 1));
        // The callback tells the layer when a failure is final, such as a refused login, so that
        // it does not go on to other addresses or the failover partner.
        connection->Open(m_connectionString, IsFinalLoginFailure);
        const auto inner = ZQSTD::MakeObject<DbInnerAdoConnectionImpl>();
        inner->Init(connection);
        // Handed out last, so the caller receives a connection only after both Open and Init have
        // succeeded.
        inner.CopyTo(ppConnection);
    } catch (...) {
        // Conversion to a ZQDB error happens here, while the layer's exception is still the
        // current one; the outer handler then receives an error that is already converted.
        const ZQERR::ErrorPtr error = CaughtError(L"ADODB.Connection", nullptr, nullptr);
        ZQERR::TraceError(error, ZQERR_SITE(kModule), {3});
        ZQERR::Throw(error);
    }
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    ZQERR::TraceError(error, ZQERR_SITE(kModule), {3});
    ZQSTD_TRACE(1, kModule, L"Failed to connect to the database server");
    ZQERR::TraceError(error, ZQERR_SITE(kModule), {1});
    // A subcode holds the server's error number or a result code. The general explanation is
    // attached only when there is none.
    if (error->GetSubcode() == 0)
        ZQERR_SetErrorLocalization(error, 3, ZQDB::kModule);
    ZQERR::Throw(error);
}

void DbAdoConnectionFactoryImpl::GetDefaultLimits(ZQDB::limits_t& limits) {
    // When this mode bit is set, the limits passed in stay untouched.
    if ((ZQSTD_GetGfhMode() & 2) != 0)
        return;
    limits.m_nMaxGuiConnections = 20;
    limits.m_nMaxLongWorkers = 10;
    limits.m_nMaxOrdinalConnections = IsUnitTest() ? 50 : 200;
    limits.m_nMinOrdinalConnections = 3;
}

// Reports what Create stored and does not query the server again.
void DbAdoConnectionFactoryImpl::GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) {
    nMajor = m_nMajorVersion;
    nMinor = m_nMinorVersion;
    nFlags = m_nFlags;
}

void DbAdoConnectionFactoryImpl::CheckDB() {
    // The flag is persistent, so corruption noticed earlier, even by a previous run, is still
    // acted on here.
    if (ZQSRV::LoadServerFlag(ZQDBADO_DbCorrupt, 0) == 0)
        return;
    ZQSTD_Report(L"The database is corrupt. Trying to fix the database...", ZQSTD::kNoEventId, kModule, __FILE__,
                 __LINE__, ZQSTD::SeverityWarning);
    try {
        const ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> connection = Connect();
        connection->ExecuteQuery(L"EXEC qgsrv_fixdb", ZQDB::dbic_rs_no);
        // Runs after the repair procedure because CHECKDB without a repair option only examines
        // the database; an exception from either command skips the reset below.
        connection->ExecuteQuery(L"DBCC CHECKDB WITH NO_INFOMSGS", ZQDB::dbic_rs_no);
        // Cleared only after both commands have returned. If one throws, the flag stays set and
        // the next CheckDB tries again.
        ZQSRV::SaveServerFlag(ZQDBADO_DbCorrupt, 0);
        ZQSTD_Report(L"Succeeded to fix the database !", ZQSTD::kNoEventId, kModule, __FILE__, __LINE__,
                     ZQSTD::SeverityWarning);
    } catch (...) {
        const ZQERR::ErrorPtr error = CaughtError(L"", nullptr, nullptr);
        ZQERR::TraceError(error, ZQERR_SITE(kModule), {3, 4});
        const std::wstring text = L"Failed to fix the the database !\n" + ZQSTD::FormatErrorForReport(error);
        ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, ZQSTD::SeverityError);
        // Passed on after reporting, so the caller learns that the database is still flagged as
        // corrupt.
        ZQERR::Throw(error);
    }
}

ZQSTD::CAutoPtr<ZQDB::DbValue> DbAdoConnectionFactoryImpl::CreateValue() {
    ZQSTD::CAutoPtr<ZQDB::DbValue> value = ZQSTD::MakeObject<DbAdoValueBaseImpl>();
    value->Clear();
    return value;
}

}  // namespace ZQDBADO
