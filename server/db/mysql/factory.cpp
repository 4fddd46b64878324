/*
 * Chooses and checks the database server once, then makes connections to it and judges its
 * settings. Create fills the members for version, kind, literals and lifetime, which the later
 * calls read, so they hold the server's real values only after it has run. The connection data in
 * m_pParams are shared by the connections that Allocate makes, and PointAt redirects them.
 * Unsupported versions raise an error, while low settings only give warnings, apart from
 * wsrep_sync_wait on a Galera node, which raises.
 */
#include "server/db/mysql/factory.h"

#include <algorithm>
#include <map>
#include <span>

#include "server/db/connection_data.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/module.h"
#include "server/srvinst/server_flags.h"
#include "std/base/localization.h"
#include "std/base/query.h"
#include "std/par/access.h"
#include "std/par/value.h"
#include "std/rpt/reporter.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"
#include "std/trc/secrets.h"

namespace ZQDBMYSQL {
namespace {

constexpr uint32_t kOldestClient = 50022;
constexpr uint32_t kOldestServer = 50060;
// Thirty minutes in milliseconds.
constexpr uint32_t kMySql8Lifetime = 1'800'000;
constexpr int32_t kMaxOrdinaryConnections = 100;
constexpr uint32_t kFirstServerWithOpenCacheInstances = 100201;
constexpr uint64_t kThreadConcurrencyMin = 20;
constexpr int32_t kSyncWaitBits = 7;

/// MariaDB gives each variable's kind from 10.1 on, by which the trace tells a text, which may hold a secret, from a
/// number; MySQL gives none, and the trace goes by what each value reads as.
constexpr uint32_t kFirstServerWithKinds = 100100;
// The LEFT JOIN keeps a variable that has no row in SYSTEM_VARIABLES; its type is then NULL.
constexpr const wchar_t* kVariablesWithKinds =
    L"SELECT LOWER(g.VARIABLE_NAME), g.VARIABLE_VALUE, s.VARIABLE_TYPE FROM information_schema.GLOBAL_VARIABLES g "
    L"LEFT JOIN information_schema.SYSTEM_VARIABLES s USING (VARIABLE_NAME) ORDER BY 1;";
constexpr const wchar_t* kVariables = L"SHOW GLOBAL VARIABLES;";

// Puts the major version above the low 16 bits and the minor version in them: 5.7 gives 0x50007
// and 8.0 gives 0x80000. The patch number is left out, so one entry covers a whole release series.
constexpr int32_t FullVersion(int32_t major, int32_t minor) {
    return major << 16 | minor;
}

constexpr int32_t kMySqlVersions[] = {FullVersion(5, 0), FullVersion(5, 5), FullVersion(5, 6), FullVersion(5, 7),
                                      FullVersion(8, 0)};
constexpr int32_t kGoogleVersions[] = {FullVersion(5, 6), FullVersion(5, 7), FullVersion(8, 0)};

/// The least value of each variable, by server kind; 0 where the kind has no such variable.
constexpr struct {
    const wchar_t* name;
    // Indexed by ServerKind, so the three values must stay in the order of that enum: MySQL,
    // MariaDB, Google.
    uint64_t minimum[3];
} kMinimums[] = {
    {L"innodb_lock_wait_timeout", {300, 300, 300}},
    {L"join_buffer_size", {20'971'520, 104'857'600, 20'000'000}},
    {L"join_buffer_space_limit", {0, 314'572'800, 0}},
    {L"join_cache_level", {0, 8, 0}},
    {L"key_buffer_size", {209'715'200, 209'715'200, 0}},
    {L"max_allowed_packet", {33'554'432, 33'554'432, 32'000'000}},
    {L"max_connections", {151, 151, 151}},
    {L"max_heap_table_size", {209'715'200, 536'870'912, 67'108'864}},
    {L"max_prepared_stmt_count", {0, 12'800, 0}},
    {L"sort_buffer_size", {10'485'760, 10'485'760, 10'000'000}},
    {L"table_definition_cache", {0, 60'000, 0}},
    {L"table_open_cache", {0, 60'000, 0}},
    {L"tmp_table_size", {209'715'200, 536'870'912, 67'108'864}},
};

// Searched for as plain text in the value of optimizer_switch, so each must be spelled just as the
// server prints it.
constexpr const wchar_t* kOptimizerSwitches[] = {L"join_cache_incremental=on", L"join_cache_hashed=on",
                                                 L"join_cache_bka=on"};

// The template is localized before the inserts are filled in, so the lookup gets the constant text
// and not one with values in it.
void ReportWarning(const wchar_t* messageTemplate, const std::vector<std::wstring>& inserts) {
    const std::wstring text = ZQSTD::FormatInserts(ZQSTD::LocalizeString(messageTemplate), inserts);
    ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, ZQSTD::SeverityWarning);
}

}  // namespace

// 100411 / 10000 gives 10, 411 / 100 gives 4 and 100411 % 100 gives 11, hence 10.4.11.
std::wstring VersionText(uint32_t version) {
    return ZQSTD::Format(L"%u.%u.%u", version / 10'000, version % 10'000 / 100, version % 100);
}

// Applies a floor first and the list of release series second. 50045 fails at the floor although
// 5.0 is in the list; 50130 passes the floor but fails because 5.1 is not listed. A new series of
// MySQL must be added to the array of its kind before its servers are accepted.
void CheckServerVersion(uint32_t version, ServerKind kind) {
    const auto major = static_cast<int32_t>(version / 10'000);
    const auto minor = static_cast<int32_t>(version % 10'000 / 100);
    const int32_t full = FullVersion(major, minor);
    ZQSTD_TRACE(1, kModule, L"MySQL version is %ls (%d.%d) nFullVersion=0x%X", VersionText(version), major, minor,
                full);
    if (version < kOldestServer) {
        ZQSTD_TRACE(1, kModule, L"MySQL Server version is too old.\n");
        ZQERR_THROW(
            ZQDB::kModule, ZQDB::ERR_UNSUPPORTED_SERVER_VERSION,
            L"MySQL Server version is too old. At least version " + VersionText(kOldestServer) + L" is required.");
    }
    const std::span<const int32_t> accepted =
        kind == ServerGoogle ? std::span<const int32_t>(kGoogleVersions) : std::span<const int32_t>(kMySqlVersions);
    // MariaDB is judged by its major version alone: 100411 passes, and 110000 with major version
    // 11 does not.
    const bool isSupported =
        kind == ServerMariaDb ? major == 10 : std::find(accepted.begin(), accepted.end(), full) != accepted.end();
    if (!isSupported)
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_UNSUPPORTED_SERVER_VERSION,
                    L"MySQL Server 5.6, 5.7, 8.0 and MariaDB 10 are supported only.");
    ZQSTD_TRACE(1, kModule, L"Version DBMS is supported");
}

DbMySqlConnectionFactoryImpl::DbMySqlConnectionFactoryImpl(ZQPAR::Params* pParams)
    : BackendFactory(g_backend, pParams, kMaxOrdinaryConnections) {}

// The order matters: version and kind must be known before the version check, the literals, the
// lifetime and the choice of the variables query, which all depend on them.
void DbMySqlConnectionFactoryImpl::Create() {
    // Needs no connection, so a client library that is too old is refused before a server is
    // contacted.
    CheckClientVersion();
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> connection = SelectGaleraNode();
    const auto native = ZQSTD::QueryAs<MySqlConnection>(connection);
    m_nServerVersion = ServerVersion(native->GetConnection());
    m_nServerKind = GetServerKind(*native);
    CheckServerVersion(m_nServerVersion, m_nServerKind);
    // Matters for the oldest servers accepted, such as 5.0.60, which lie below 50503.
    m_literals.SetHasUtf8mb4(m_nServerVersion >= kFirstServerWithUtf8mb4);
    // Runs after the version check, so a server that was refused there is not written to the flag
    // here.
    SaveGaleraNodes();
    SetLifetime();

    // The backend traces the server's account of each deadlock, which needs the PROCESS privilege.
    connection->ExecuteQuery(L"SHOW ENGINE INNODB STATUS;", ZQDB::kRsDefault);
    // MariaDB 10.0 is accepted but lies below 100100, so it gets the plain SHOW query just as
    // MySQL does.
    const bool givesKinds = m_nServerKind == ServerMariaDb && m_nServerVersion >= kFirstServerWithKinds;
    TraceServerSettings(*connection, givesKinds ? kVariablesWithKinds : kVariables, L"MYSQL");
}

// The caller gets the connection only once its own Create has returned without raising. Host and
// port come from m_pParams as they stand at this moment, so a call after PointAt goes to the new
// server.
void DbMySqlConnectionFactoryImpl::Allocate(ZQDB::DbInnerConnection** ppConnection) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBMYSQL::DbMySqlConnectionFactoryImpl::Allocate", 3);
    ZQSTD_CHECK_OUT(ppConnection);
    const auto connection = ZQSTD::MakeObject<DbInnerConnectionImpl>(m_lMaxConnLifeTimeMs);
    connection->Create(m_pParams);
    connection.CopyTo(ppConnection);
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

// nFlags carries the ServerKind. 100411 on MariaDB gives 10, 4 and 1; before Create has stored a
// version, major and minor are 0.
void DbMySqlConnectionFactoryImpl::GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) {
    nMajor = static_cast<int32_t>(m_nServerVersion / 10'000);
    nMinor = static_cast<int32_t>(m_nServerVersion % 10'000 / 100);
    nFlags = m_nServerKind;
}

void DbMySqlConnectionFactoryImpl::ReportEvents() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBMYSQL::DbMySqlConnectionFactoryImpl::ReportEvents", 3);
    // The temporary that Connect returns lives until the end of this statement, and so through the
    // whole check.
    CheckConfiguration(*Connect());
}

// Asks the given connection for the server's kind but takes the version from Create. The general
// minimums come first and the Galera settings last, since a wrong wsrep_sync_wait raises and would
// cut off the warnings after it.
void DbMySqlConnectionFactoryImpl::CheckConfiguration(ZQDB::DbInnerConnection& connection) {
    const ServerKind kind = GetServerKind(*ZQSTD::QueryAs<MySqlConnection>(&connection));
    std::map<std::wstring, uint64_t> minimums;
    for (const auto& [name, minimum] : kMinimums) {
        // Leaves out the variables that this kind of server does not have, so that they are
        // neither read nor warned about.
        if (minimum[kind] != 0)
            minimums.emplace(name, minimum[kind]);
    }
    if (kind == ServerMariaDb && m_nServerVersion > kFirstServerWithOpenCacheInstances)
        minimums.emplace(L"table_open_cache_instances", 4);

    ZQSTD_TRACE(1, kModule, L"MySQL configuration:");
    // The text of a variable, and whether it is a number.
    const auto read = [&](const std::wstring& name, uint64_t& number) {
        const std::wstring value = GetServerVariable(connection, name, false);
        // The traces show this form of the value, while the returned pair carries the value as it
        // was read.
        const std::wstring traced = ZQSTD::TracedSettingValue(name, value);
        ZQSTD_TRACE(1, kModule, L"%ls : %ls", name, traced);
        const bool parsed = ZQSTD::ParseUInt64(value.c_str(), &number);
        if (!parsed)
            ZQSTD_TRACE(1, kModule, L"Could not parse value %ls : %ls", name, traced);
        return std::pair(value, parsed);
    };
    for (const auto& [name, minimum] : minimums) {
        uint64_t number = 0;
        const auto [value, parsed] = read(name, number);
        // `parsed` is tested first because `number` means nothing without it; a value that is no
        // number gets the warning too. For max_connections 151 passes and 100 is reported.
        if (parsed && number >= minimum)
            continue;
        if (parsed)
            ZQSTD_TRACE(1, kModule, L"MySQL configuration: Incorrect variable value %ls = %d, expected min: %d", name,
                        number, minimum);
        ReportWarning(L"MySQL configuration: Wrong variable value: '%1' = '%2'; Expected min = '%3'",
                      {name, value, std::to_wstring(minimum)});
    }

    if (kind != ServerMariaDb) {
        const std::wstring name = L"innodb_thread_concurrency";
        uint64_t number = 0;
        const auto [value, parsed] = read(name, number);
        // InnoDB takes 0 as no limit, so 0 must not count as a low value. 0 and 20 pass, 8 gives a
        // warning.
        if (!parsed || (number != 0 && number < kThreadConcurrencyMin)) {
            if (parsed)
                ZQSTD_TRACE(1, kModule,
                            L"MySQL configuration: Incorrect variable value %ls = %d, expected value: 0 or >= %d", name,
                            number, kThreadConcurrencyMin);
            ReportWarning(L"MySQL configuration: Wrong variable value: '%1' = '%2'; Expected value is '0' or >= '%3'",
                          {name, value, L"20"});
        }
    }

    // The settings below concern a cluster only.
    if (!m_bGalera)
        return;
    const std::wstring switches = GetServerVariable(connection, L"optimizer_switch", false);
    for (const wchar_t* item : kOptimizerSwitches) {
        if (switches.find(item) != std::wstring::npos)
            continue;
        ZQSTD_TRACE(1, kModule,
                    L"MySQL configuration: optimizer_switch option is not set or has incorrect value. Expected: %ls",
                    item);
        ReportWarning(L"MySQL configuration: optimizer_switch option is not set or has incorrect value. Expected: '%1'",
                      {item});
    }
    const std::wstring syncWait = GetServerVariable(connection, L"wsrep_sync_wait", false);
    int32_t bits = 0;
    // All three low bits must be set, and higher ones do not matter: 7 and 15 both give 7 under
    // the mask, while 3 gives 3 and 8 gives 0. A value that is no number fails as well.
    if (ZQSTD::ParseInt32(syncWait.c_str(), &bits) && (bits & kSyncWaitBits) == kSyncWaitBits)
        return;
    const std::wstring text = ZQSTD::LocalizeString(L"MySQL configuration: Variable wsrep_sync_wait must be 7 or 15.");
    // Reported as critical before the throw, so the entry is written whatever the caller does with
    // the exception.
    ZQSTD_Report(text.c_str(), ZQSTD::kNoEventId, kModule, __FILE__, __LINE__, ZQSTD::SeverityCritical);
    const ZQERR::ErrLocParams localization(5, ZQDB::kModule, syncWait.c_str());
    ZQERR_throwLocError(&localization, ZQSTD::kModule, ZQSTD::ErrUnspecified, __FILE__, __LINE__, L"%ls",
                        L"Variable wsrep_sync_wait must be 7 or 15");
}

void DbMySqlConnectionFactoryImpl::CheckClientVersion() const {
    // Starts at 0 so that a library that fills in nothing is refused as too old. The null handle
    // is enough because the number belongs to the library and not to a connection.
    unsigned long version = 0;
    // mysql_get_client_version counts the connector's own releases, not the servers that it matches.
    mariadb_get_infov(nullptr, MARIADB_CLIENT_VERSION_ID, &version);
    ZQSTD_TRACE(1, kModule, L"MySQL client version is %ls\n", VersionText(version));
    if (version < kOldestClient) {
        ZQSTD_TRACE(1, kModule, L"MySQL client version is too old.\n");
        ZQERR_THROW(
            ZQDB::kModule, ZQDB::ERR_UNSUPPORTED_CLIENT_VERSION,
            L"MySQL client version is too old. At least version " + VersionText(kOldestClient) + L" is required.");
    }
}

// Reads the version and kind that Create has stored, so it must run after them.
void DbMySqlConnectionFactoryImpl::SetLifetime() {
    constexpr const char* kName = "ZQDBMYSQL::DbMySqlConnectionFactoryImpl::Create";
    // Dividing by 100 drops the patch number: 80034 gives 800 and matches, 80100 gives 801 and
    // does not. Google's 8.0 servers count as well.
    const bool isMySql8 = m_nServerKind != ServerMariaDb && m_nServerVersion / 100 == 800;
    if (isMySql8) {
        ZQSTD_TRACE(4, kModule, L"%hs: MySQL 8.0 is used, m_lMaxConnLifeTimeMs=%d", kName, m_lMaxConnLifeTimeMs);
        m_lMaxConnLifeTimeMs = kMySql8Lifetime;
    } else {
        ZQSTD_TRACE(4, kModule, L"%hs: m_lMaxConnLifeTimeMs=%d", kName, m_lMaxConnLifeTimeMs);
    }
}

void DbMySqlConnectionFactoryImpl::SaveGaleraNodes() const try {
    // A server named on the command line must not replace the stored nodes, or the next ordinary
    // start would look for its cluster there.
    if (!IsNamedOnCommandLine())
        ZQSRV::OpenServerFlags(kGaleraNodesFlag)->SaveFlag(kGaleraNodesFlag, m_wstrGaleraNodes.c_str());
} catch (...) {
    // The list only helps the next start to find the cluster.
    ZQERR_TRACE_CAUGHT(kModule);
}

bool DbMySqlConnectionFactoryImpl::IsNamedOnCommandLine() const {
    // A missing value or one of another type counts as not named, and the list is then saved.
    return IsTrue(m_pParams, ZQDBCON_FROM_COMMAND_LINE);
}

// Changes the shared connection data in place. Login and database stay as they are, and
// connections that are already open stay where they are.
void DbMySqlConnectionFactoryImpl::PointAt(const std::wstring& host, int32_t port) {
    m_pParams->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(host));
    m_pParams->ReplaceValue(ZQDBCON_PORT, ZQPAR::MakeIntValue(port));
}

}  // namespace ZQDBMYSQL
