#include "server/db/mysql/connection.h"

#include <mysqld_error.h>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "platform/name_lookup.h"
#include "platform/tcp.h"
#include "server/db/backend/factory.h"
#include "server/db/backend/markers.h"
#include "server/db/backend/recordset.h"
#include "server/db/connection_data.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/factory.h"
#include "server/db/mysql/module.h"
#include "server/db/mysql/result.h"
#include "server/db/mysql/statement.h"
#include "server/srvinst/srv_password.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "std/par/value.h"
#include "std/time/clock.h"

namespace ZQDBMYSQL {
namespace {

using RecordsetPtr = ZQSTD::CAutoPtr<ZQDB::DbRecordset>;

/// utf8mb4 holds every character; older servers know only the three-byte form, which loses those above U+FFFF.
constexpr const char* kCharset = "utf8mb4";
constexpr const char* kOldCharset = "utf8";

constexpr unsigned kTransferTimeoutSeconds = 3600;
constexpr uint64_t kMsPerSecond = 1'000;
/// The longest wait for the socket before the clock is read again, so that a connect ends at its deadline on any
/// clock, the tests' too.
constexpr uint64_t kLongestSocketWaitMs = 1'000;
constexpr size_t kReservedResults = 10;

/// The first servers of each kind that keep a prepared XA branch when its session ends, for a commit or a rollback
/// that names it; older ones roll it back then.
constexpr uint32_t kFirstMySqlKeepingPreparedBranches = 50707;
constexpr uint32_t kFirstMariaDbKeepingPreparedBranches = 100500;

/// After a refused ROLLBACK: the session's XA branch is prepared. The server names the state in its own words,
/// whatever the language of its messages.
bool IsPreparedBranch(MYSQL* connection) {
    return mysql_errno(connection) == ER_XAER_RMFAIL &&
           std::string_view(mysql_error(connection)).find("PREPARED") != std::string_view::npos;
}

/// After a ROLLBACK: the server's warnings that it could not undo a change, as "number, 'text'" joined by "; ".
std::wstring ChangesNotRolledBack(MYSQL* connection) {
    constexpr unsigned kNotUndone[] = {ER_WARNING_NOT_COMPLETE_ROLLBACK,
                                       ER_WARNING_NOT_COMPLETE_ROLLBACK_WITH_CREATED_TEMP_TABLE,
                                       ER_WARNING_NOT_COMPLETE_ROLLBACK_WITH_DROPPED_TEMP_TABLE};
    constexpr std::string_view kShowWarnings = "SHOW WARNINGS";
    std::wstring told;
    if (mysql_warning_count(connection) == 0 ||
        mysql_real_query(connection, kShowWarnings.data(), kShowWarnings.size()) != 0)
        return told;
    const Auto_MYSQL_RES warnings(mysql_store_result(connection));
    if (!warnings || mysql_num_fields(warnings.get()) < 3)
        return told;
    // Level, Code, Message.
    while (const MYSQL_ROW row = mysql_fetch_row(warnings.get())) {
        unsigned code = 0;
        if (!row[1] || !row[2] || std::from_chars(row[1], row[1] + strlen(row[1]), code).ec != std::errc() ||
            std::ranges::find(kNotUndone, code) == std::end(kNotUndone))
            continue;
        told += (told.empty() ? L"" : L"; ") + std::to_wstring(code) + L", '" + ZQSTD::Utf8ToWide(row[2]) + L"'";
    }
    return told;
}

int64_t MsLeft(uint64_t deadline) {
    const uint64_t now = ZQSTD_GetTickCount64();
    return static_cast<int64_t>(deadline - std::min(deadline, now));
}

/// Waits for what the library's non-blocking call asked for, for `msLeft` at the most. The events to hand back, none
/// when only our own wait ended.
int AwaitConnectEvents(MYSQL* connection, int status, int64_t msLeft) {
    uint64_t waitMs = std::min(static_cast<uint64_t>(std::max<int64_t>(msLeft, 0)), kLongestSocketWaitMs);
    const uint64_t libraryMs = mysql_get_timeout_value_ms(connection);
    const bool libraryTimeout = (status & MYSQL_WAIT_TIMEOUT) != 0 && libraryMs <= waitMs;
    if (libraryTimeout)
        waitMs = libraryMs;
    const auto wait =
        (status & MYSQL_WAIT_WRITE) != 0 ? platform::SocketWait::Writable : platform::SocketWait::Readable;
    if (platform::WaitForSocket(mysql_get_socket(connection), wait, static_cast<int32_t>(waitMs)))
        return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    return libraryTimeout ? MYSQL_WAIT_TIMEOUT : 0;
}

/// The name's addresses, to give the library in turn (platform::ReachedFirst), as the library's own look-up would wait
/// as long as the resolver's settings say. Empty, and `why` says why, when the resolver has not answered by
/// `deadline`, has given up, or has answered that the name has no address: the library would ask it again, and wait
/// as long again.
std::vector<std::string> AddressesToConnect(const std::string& host, int port, uint64_t deadline, std::wstring& why) {
    const platform::NameLookup found = platform::LookUpHost(host, [deadline] { return MsLeft(deadline); });
    const std::wstring name = L"The name '" + ZQSTD::Utf8ToWide(host) + L"' ";
    if (found.outcome == platform::NameLookup::Outcome::kUnanswered)
        why = name + L"has not been looked up within " + std::to_wstring(ZQDB::ConnectTimeoutSeconds()) + L" s";
    else if (found.outcome != platform::NameLookup::Outcome::kFound)
        why = name + L"could not be looked up: " + ZQSTD::Utf8ToWide(found.failure);
    return why.empty() ? platform::ReachedFirst(host, port, found.addresses) : std::vector<std::string>{};
}

/// Logs in to `host` through the library's non-blocking calls, so that the login ends within `turn`: the library's own
/// time-out starts again with each read, and a peer that answers a byte at a time would hold the login for as long as
/// it likes. Empty when the library ended it, and `connected` is then its outcome, as mysql_real_connect gives it;
/// otherwise why the connect did not come to an end.
std::wstring ConnectWithinDeadline(MYSQL* connection, const std::string& host, const Endpoint& endpoint,
                                   const char* password, ZQDB::ConnectTurn& turn, MYSQL*& connected) {
    const std::string login = ZQSTD::WideToUtf8(endpoint.login);
    const std::string database = ZQSTD::WideToUtf8(endpoint.database);
    int status = mysql_real_connect_start(&connected, connection, host.c_str(), login.c_str(), password,
                                          database.empty() ? nullptr : database.c_str(),
                                          static_cast<unsigned>(endpoint.port), nullptr, CLIENT_MULTI_STATEMENTS);
    while (status != 0) {
        const int64_t left = turn.MsLeft(mysql_get_socket(connection));
        if (left <= 0)
            return L"The server has not completed the connect within " +
                   std::to_wstring(ZQDB::ConnectTimeoutSeconds()) + L" s";
        const int events = AwaitConnectEvents(connection, status, left);
        if (events != 0)
            status = mysql_real_connect_cont(&connected, connection, events);
    }
    return {};
}

/// Whether the server reports changes of the session's sets by the list of variables that it reports: once it does
/// not, they are asked for after each text.
bool TracksCharsets(std::string_view variables) {
    bool client = false;
    bool results = false;
    for (size_t start = 0; start <= variables.size();) {
        const size_t end = std::min(variables.find(',', start), variables.size());
        const std::string_view name = variables.substr(start, end - start);
        client = client || name == "*" || name == "character_set_client";
        results = results || name == "*" || name == "character_set_results";
        start = end + 1;
    }
    return client && results;
}

/// Whether a text may change the list of what the server reports: it names the list.
bool NamesTrackerList(std::string_view text) {
    constexpr std::string_view kList = "session_track_system_variables";
    return std::search(text.begin(), text.end(), kList.begin(), kList.end(),
                       [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; }) != text.end();
}

/// Where a text may first set the set in which the server reads the statements after it (`SET NAMES`,
/// `SET CHARACTER SET`, `SET CHARSET`, `character_set_client =`), or npos. Words in literals and comments count too:
/// a batch is refused rather than stored wrong.
size_t ClientCharsetChangeAt(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto isWordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
               c == '$' || c == '.';
    };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    // The word at `at`, ignoring case, standing alone.
    const auto wordAt = [&](size_t at, std::string_view word) {
        if (at + word.size() > text.size() || (at > 0 && isWordChar(text[at - 1])) ||
            (at + word.size() < text.size() && isWordChar(text[at + word.size()])))
            return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (lower(text[at + i]) != word[i])
                return false;
        return true;
    };
    const auto skipBlanks = [&](size_t at) {
        while (at < text.size() && isBlank(text[at]))
            ++at;
        return at;
    };
    for (size_t at = 0; at < text.size(); ++at) {
        if (wordAt(at, "set")) {
            const size_t next = skipBlanks(at + 3);
            if (next > at + 3 && (wordAt(next, "names") || wordAt(next, "charset")))
                return at;
            if (next > at + 3 && wordAt(next, "character")) {
                const size_t then = skipBlanks(next + 9);
                if (then > next + 9 && wordAt(then, "set"))
                    return at;
            }
        }
        constexpr std::string_view kClient = "character_set_client";
        if (text.size() - at >= kClient.size() && lower(text[at]) == 'c' &&
            std::equal(kClient.begin(), kClient.end(), text.begin() + static_cast<ptrdiff_t>(at),
                       [&](char b, char a) { return lower(a) == b; }) &&
            (at + kClient.size() == text.size() || !isWordChar(text[at + kClient.size()]))) {
            const size_t next = skipBlanks(at + kClient.size());
            if (next < text.size() && (text[next] == '=' || text.substr(next, 2) == ":="))
                return at;
        }
    }
    return std::string_view::npos;
}

/// Refuses, before it is sent, a text whose later statements the server would read in a set other than the one it
/// is sent in: after a change of the statements' set, it holds more than ASCII.
void RefuseTextReadInAnotherSet(std::string_view text) {
    const size_t change = ClientCharsetChangeAt(text);
    if (change == std::string_view::npos ||
        std::ranges::all_of(text.substr(change), [](char c) { return (c & 0x80) == 0; }))
        return;
    ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                L"The batch may change the session's character set for statements and holds more than ASCII after "
                L"that, which the server would read in the new set while it is sent in the one before: change the "
                L"set in a batch of its own");
}

}  // namespace

bool HasBackslashEscapes(MySqlConnection& connection) {
    return (connection.GetConnection()->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

DbInnerConnectionImpl::DbInnerConnectionImpl(uint32_t lifetimeMs) : BackendConnection(g_backend, lifetimeMs) {}

void DbInnerConnectionImpl::Create(ZQPAR::Params* pParams) {
    ZQSTD_CHECK(pParams, pParams);
    ZQSTD_ASSERT_TEXT(!m_pConnection, "NULL == m_pConnection");
    // One deadline from the name's look-up to the end of the login.
    const uint64_t deadline = ZQSTD_GetTickCount64() + uint64_t{ZQDB::ConnectTimeoutSeconds()} * kMsPerSecond;
    const Endpoint endpoint = ReadEndpoint(pParams);
    std::wstring why;
    const std::string name = ZQSTD::WideToUtf8(endpoint.host);
    const std::vector<std::string> hosts = AddressesToConnect(name, endpoint.port, deadline, why);
    if (!why.empty()) {
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CANNOT_CONNECT, why);
    }
    const ZQVTPWD::pswd_basic_string<char> password =
        ZQVTPWD::TakeSecret(ZQSTD::WideToUtf8(ZQSRV::GetPasswordFromSettings(pParams, ZQDBCON_PASSWORD)));
    // Each address its turn, with a handle of its own: a first one that takes the connection and never answers
    // would spend the whole try. A refusal ends the turns.
    for (size_t turn = 0;; ++turn) {
        try {
            OpenHandle(pParams);
            ConnectTo(hosts[turn], endpoint, password.c_str(), ZQDB::ConnectTurn(deadline, hosts.size() - turn));
            platform::NoteReached(name, endpoint.port, hosts[turn]);
            break;
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
            if (turn + 1 == hosts.size() || ZQDB::IsFinalConnectError(error))
                ZQERR::Throw(error);
            ZQSTD_TRACE(3, kModule,
                        L"ZQDBMYSQL::DbInnerConnectionImpl::Create: no session at %hs, the next address "
                        L"is tried",
                        hosts[turn].c_str());
            m_bBroken = false;
        }
    }
    m_bConnected = true;
    MYSQL* connection = m_pConnection.get();

    // The library would go on in the clear when the server offers no TLS.
    if (WantsTls(pParams) && !mysql_get_ssl_cipher(connection)) {
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CANNOT_CONNECT, L"The server does not offer TLS, which is required");
    }
    if (ServerVersion(connection) < kFirstServerWithUtf8mb4 && mysql_set_character_set(connection, kOldCharset) != 0)
        Check(__LINE__, L"mysql_set_character_set");
    SetUpSession(pParams);
}

bool DbInnerConnectionImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return BackendConnection::QueryInterface(szTypeName, ppObject) ||
           ZQSTD::AnswerQuery<MySqlConnection>(this, szTypeName, ppObject);
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) {
    return g_backend.RunTimed(wstrCommand.c_str(), [&] { return ExecuteQueryI(wstrCommand, nRsType); });
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQuery(const char* szCommand, int32_t nRsType) try {
    ZQSTD_CHECK(szCommand, szCommand);
    if (*szCommand)
        ZQSTD_TRACE(4, kModule, L"spid=%d, ExecuteQueryI(%hs)", m_sessionId, szCommand);
    return RunAndCheck(m_clientCharset ? m_clientCharset->Encode(ZQSTD::Utf8ToWide(szCommand)) : szCommand,
                       ZQDB::ShortCommandText(szCommand), nRsType, nullptr, 0,
                       ZQDB::HasInnerStatements(ZQSTD::AnsiToWide(szCommand), HasBackslashEscapes(*this)));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQueryI(const std::wstring& wstrCommand, int32_t nRsType,
                                                  RecordsetPtr* ppLast, int32_t harmless) try {
    if (!wstrCommand.empty()) {
        ZQDB::CheckCommandText(wstrCommand);
        ZQSTD_TRACE(4, kModule, L"spid=%d, ExecuteQueryI(%ls)\n", m_sessionId, wstrCommand);
    }
    return RunAndCheck(ZQDB::EncodeForSession(m_clientCharset, wstrCommand), wstrCommand, nRsType, ppLast, harmless,
                       ZQDB::HasInnerStatements(wstrCommand, HasBackslashEscapes(*this)));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

RecordsetPtr DbInnerConnectionImpl::RunAndCheck(std::string_view text, const std::wstring& command, int32_t nRsType,
                                                RecordsetPtr* ppLast, int32_t harmless, bool hasInnerStatements) {
    RecordsetPtr records;
    ZQERR::ErrorPtr error;
    try {
        records = Run(text, command, nRsType, ppLast, harmless, hasInnerStatements);
    } catch (...) {
        error = ZQERR_CAUGHT();
    }
    RefuseLostTransaction(LearnedTransaction(), command.c_str(), error);
    return records;
}

ZQDB::BackendConnection::ServerTransaction DbInnerConnectionImpl::LearnedTransaction() {
    // The server tells with the last result of each text.
    if (m_bBroken)
        return ServerTransaction::kLost;
    return (m_pConnection->server_status & SERVER_STATUS_IN_TRANS) != 0 ? ServerTransaction::kOpen
                                                                        : ServerTransaction::kNone;
}

ZQDB::BackendConnection::LeftOpenRollback DbInnerConnectionImpl::RollBackLeftOpen() {
    MYSQL* connection = m_pConnection.get();
    ZQSTD_TRACE(3, kModule, L"spid=%d, mysql_rollback(0x%p)", m_sessionId, connection);
    if (mysql_rollback(connection) != 0) {
        if (IsPreparedBranch(connection))
            return PreparedBranchLeftOpen();
        Check(__LINE__, L"ROLLBACK");
    }
    LeftOpenRollback made;
    made.notUndone = ChangesNotRolledBack(connection);
    // Outside the layer's transactions the session commits by itself, whatever the text set. The rollback stands
    // when this fails, or when the session is lost here.
    if (mysql_autocommit(connection, 1) != 0) {
        made.stepAfter = L"SET autocommit = 1";
        try {
            Check(__LINE__, made.stepAfter);
        } catch (...) {
            made.failedAfter = ZQERR_CAUGHT();
        }
    }
    return made;
}

ZQDB::BackendConnection::LeftOpenRollback DbInnerConnectionImpl::PreparedBranchLeftOpen() {
    const bool isMariaDb = DbMySqlConnectionFactoryImpl::GetServerKind(*this) == ServerMariaDb;
    const uint32_t first = isMariaDb ? kFirstMariaDbKeepingPreparedBranches : kFirstMySqlKeepingPreparedBranches;
    LeftOpenRollback left;
    if (ServerVersion(m_pConnection.get()) >= first)
        left.handedOff = true;
    else
        left.endsWithSession = (isMariaDb ? L"MariaDB before " : L"MySQL before ") + VersionText(first);
    return left;
}

RecordsetPtr DbInnerConnectionImpl::Run(std::string_view text, const std::wstring& command, int32_t nRsType,
                                        RecordsetPtr* ppLast, int32_t harmless, bool hasInnerStatements) {
    CountUse();
    MYSQL* connection = m_pConnection.get();
    ZQDB::ResultList results;
    if (!text.empty()) {
        // A second run could repeat what a finished statement did, or go on without a transaction that the server
        // has rolled back. A procedure or a compound statement is one statement to us, but its own statements may
        // have committed before it failed, and nothing tells which.
        m_isRerunSafe =
            !InTransaction() && (connection->server_status & SERVER_STATUS_IN_TRANS) == 0 && !hasInnerStatements;
        if (m_followsCharsets)
            RefuseTextReadInAnotherSet(text);
        if (mysql_real_query(connection, text.data(), text.size()) != 0)
            Check(__LINE__, command.c_str());
        results.reserve(kReservedResults);
        const std::string clientBefore = m_clientCharsetName;
        const std::string resultsBefore = m_resultsCharsetName;
        const bool tracked = m_tracksCharsets;
        bool unfollowed = false;
        bool readOtherwise = false;
        bool misread = false;
        for (int32_t statement = 0;; ++statement) {
            // What a statement set comes with its answer, which the next result follows.
            if (Auto_MYSQL_RES result(mysql_store_result(connection)); result) {
                FollowTrackedCharsets();
                // Refused once every answer is in, so that the session is ready for the next text.
                unfollowed = unfollowed || (m_resultsCharset && !m_resultsCharset->IsFollowed());
                if (!unfollowed &&
                    (nRsType == ZQDB::kRsDefault + 1 || ppLast || (nRsType == ZQDB::kRsDefault && statement == 0)))
                    results.push_back(WrapResult(std::move(result), m_resultsCharset, m_columnCharsets));
            } else {
                Check(__LINE__, command.c_str());
                FollowTrackedCharsets();
            }
            if (statement + 1 > harmless)
                m_isRerunSafe = false;
            // The server reads each statement in the set of that moment; the text was sent in the one before. A change
            // that the text's words show was refused before it was sent; one that a procedure or a prepared statement
            // made is told here, after what ran.
            readOtherwise = readOtherwise || m_clientCharsetName != clientBefore;
            const int next = mysql_next_result(connection);
            if (next == 0 && readOtherwise && !std::ranges::all_of(text, [](char c) { return (c & 0x80) == 0; }))
                misread = true;
            if (next != 0) {
                if (next > 0)
                    Check(__LINE__, command.c_str());
                break;
            }
        }
        // The server does not report a change of the list to one without the sets, nor what a procedure or a
        // prepared statement made of it.
        if (m_followsCharsets && (!tracked || hasInnerStatements || NamesTrackerList(text)))
            AskCharsets();
        if (m_followsCharsets && !tracked) {
            // Its results came in the sets that held before, and one of them may have come after the change.
            if ((m_clientCharsetName != clientBefore || m_resultsCharsetName != resultsBefore) && !results.empty()) {
                ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                            L"The batch changed the session's character set, and the server does not tell before "
                            L"which of its results: change it in a batch of its own");
            }
        }
        if (misread) {
            ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                        L"The batch changed the session's character set for statements to '" +
                            ZQSTD::Utf8ToWide(m_clientCharsetName) +
                            L"', in which the server read its later statements, sent in the set before, and it holds "
                            L"more than ASCII: change the set in a batch of its own");
        }
        RefuseUnfollowedResults();
        if (m_clientCharset)
            m_clientCharset->RefuseUnlessFollowed();
    }
    if (nRsType == ZQDB::dbic_rs_no)
        return nullptr;
    if (ppLast && !results.empty()) {
        ZQDB::ResultList last;
        last.push_back(std::move(results.back()));
        results.pop_back();
        *ppLast = ZQDB::CreateRecordset(g_backend, command, std::move(last));
    }
    return ZQDB::CreateRecordset(g_backend, command, std::move(results));
}

ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DbInnerConnectionImpl::DoCreatePreparedStatement(
    const wchar_t* szwName, const ZQDB::prepstmt_props_t& props) {
    return ZQSTD::MakeObject<DbMySqlPreparedStmtEmuImpl>(*this, szwName, props);
}

void DbInnerConnectionImpl::BeginOnServer() try {
    ZQSTD_TRACE(3, kModule, L"spid=%d, mysql_autocommit(0x%p, false)", m_sessionId, m_pConnection.get());
    if (mysql_autocommit(m_pConnection.get(), 0) != 0)
        Check(__LINE__, L"mysql_autocommit(false)");
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    // Whatever the server made of the call, the session must commit by itself again.
    mysql_autocommit(m_pConnection.get(), 1);
    ZQERR::Throw(error);
}

void DbInnerConnectionImpl::EndOnServer(bool bCommit) {
    MYSQL* connection = m_pConnection.get();
    ZQERR::ErrorPtr first;
    try {
        if (bCommit)
            ZQSTD_TRACE(3, kModule, L"spid=%d, mysql_commit(0x%p)", m_sessionId, connection);
        else
            ZQSTD_TRACE(3, kModule, L"spid=%d, mysql_rollback(0x%p)", m_sessionId, connection);
        if ((bCommit ? mysql_commit(connection) : mysql_rollback(connection)) != 0)
            Check(__LINE__, bCommit ? L"mysql_commit" : L"mysql_rollback");
    } catch (...) {
        first = ZQERR_TRACE_CAUGHT(kModule, {5, 3});
    }
    ZQSTD_TRACE(3, kModule, L"spid=%d, mysql_autocommit(0x%p, true)", m_sessionId, connection);
    if (mysql_autocommit(connection, 1) != 0) {
        if (first)
            ZQSTD_TRACE(1, kModule, L"%hs: mysql_autocommit(m_pConnection, true) failed!",
                        "ZQDBMYSQL::DbInnerConnectionImpl::TransEnd");
        else
            Check(__LINE__, L"mysql_autocommit(true)");
    }
    ZQERR::RethrowError(first);
}

bool DbInnerConnectionImpl::Ping() {
    if (mysql_ping(m_pConnection.get()) != 0)
        Check(__LINE__, L"mysql_ping");
    ZQSTD_TRACE(3, kModule, L"spid=%d, SQL Connection looks alive", m_sessionId);
    return true;
}

void DbInnerConnectionImpl::OpenHandle(ZQPAR::Params* pParams) {
    m_pConnection.reset(mysql_init(nullptr));
    if (!m_pConnection)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    SetOptions(pParams);
}

void DbInnerConnectionImpl::ConnectTo(const std::string& address, const Endpoint& endpoint, const char* password,
                                      ZQDB::ConnectTurn turn) {
    MYSQL* connection = m_pConnection.get();
    MYSQL* connected = nullptr;
    // The library checks the server's certificate against the host that it is given: there it gets the name, which
    // its look-up finds as this address at once.
    my_bool verifies = 0;
    const bool checksName = mysql_get_optionv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifies) == 0 && verifies;
    const std::string name = ZQSTD::WideToUtf8(endpoint.host);
    const std::optional<platform::PinnedLookUp> pin =
        checksName ? std::optional<platform::PinnedLookUp>(std::in_place, name, address) : std::nullopt;
    const std::string& host = checksName ? name : address;
    if (const std::wstring why = ConnectWithinDeadline(connection, host, endpoint, password, turn, connected);
        !why.empty()) {
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CANNOT_CONNECT, why);
    }
    if (connected == connection)
        return;
    if (const std::wstring why = TlsRefusal(connection); !why.empty()) {
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CANNOT_CONNECT, why);
    }
    Check(__LINE__, L"mysql_real_connect");
}

void DbInnerConnectionImpl::SetOptions(ZQPAR::Params* pParams) {
    MYSQL* connection = m_pConnection.get();
    if (mysql_options(connection, MYSQL_SET_CHARSET_NAME, kCharset) != 0)
        Check(__LINE__, L"MYSQL_SET_CHARSET_NAME");
    const unsigned connectTimeout = ZQDB::ConnectTimeoutSeconds();
    if (mysql_options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout) != 0)
        Check(__LINE__, L"MYSQL_OPT_CONNECT_TIMEOUT");
    // "localhost" would otherwise mean the Unix socket, and the port would not count.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(connection, MYSQL_OPT_PROTOCOL, &protocol);
    const my_bool reconnect = 0;
    mysql_options(connection, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &kTransferTimeoutSeconds);
    mysql_options(connection, MYSQL_OPT_WRITE_TIMEOUT, &kTransferTimeoutSeconds);
    // For the connect alone (ConnectWithinDeadline); later calls block as before.
    if (mysql_options(connection, MYSQL_OPT_NONBLOCK, nullptr) != 0)
        Check(__LINE__, L"MYSQL_OPT_NONBLOCK");
    if (!SetSSLOptions(connection, pParams)) {
        Check(__LINE__, L"SetSSLOptions");
        // Without the library's word the login would still go out, perhaps before TLS.
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CANNOT_CONNECT, L"The client library does not take the TLS settings");
    }
}

void DbInnerConnectionImpl::SetUpSession(ZQPAR::Params* pParams) {
    ZQSTD_TRACE(3, kModule, L"mysql_autocommit(0x%p, true)", m_pConnection.get());
    if (mysql_autocommit(m_pConnection.get(), 1) != 0)
        Check(__LINE__, L"mysql_autocommit(true)");
    if (!IsTrue(pParams, ZQDB_INSTALL_MODE))
        ExecuteQueryI(L"CALL QG_CREATE_TABLES()", ZQDB::dbic_rs_no);
    ExecuteQueryI(L"SET @@session.max_sp_recursion_depth = 100", ZQDB::dbic_rs_no);
    ExecuteQueryI(L"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED", ZQDB::dbic_rs_no);
    // The server reports a change of these with the answer of the statement that made it.
    m_tracksCharsets = (m_pConnection->server_capabilities & CLIENT_SESSION_TRACKING) != 0;
    if (m_tracksCharsets) {
        ExecuteQueryI(
            L"SET SESSION session_track_system_variables = CONCAT(@@session.session_track_system_variables, "
            L"',character_set_client,character_set_results')",
            ZQDB::dbic_rs_no);
    }
    m_sessionId = ExecuteQueryI(L"SELECT CONNECTION_ID()", ZQDB::kRsDefault)->Fields()->Item(0)->GetLongLong();
    ZQSTD_TRACE(4, kModule, L"%hs: spid=%d", "ZQDBMYSQL::DbInnerConnectionImpl::Create", m_sessionId);
    m_clientCharsetName = m_resultsCharsetName = mysql_character_set_name(m_pConnection.get());
    m_followsCharsets = true;
}

void DbInnerConnectionImpl::FollowTrackedCharsets() {
    MYSQL* connection = m_pConnection.get();
    if (!m_followsCharsets || !m_tracksCharsets)
        return;
    std::string client = m_clientCharsetName;
    std::string results = m_resultsCharsetName;
    const char* data = nullptr;
    size_t length = 0;
    // Names and values in turn.
    for (int more = mysql_session_track_get_first(connection, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length);
         more == 0; more = mysql_session_track_get_next(connection, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length)) {
        const std::string_view name(data, length);
        if (mysql_session_track_get_next(connection, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) != 0)
            break;
        const std::string_view value(data, length);
        if (name == "character_set_client")
            client = value;
        else if (name == "character_set_results")
            results = value;
    }
    TakeCharsets(client, results);
}

void DbInnerConnectionImpl::AskCharsets() {
    MYSQL* connection = m_pConnection.get();
    constexpr std::string_view kAsk =
        "SELECT @@session.character_set_client, @@session.character_set_results, "
        "@@session.session_track_system_variables";
    constexpr const wchar_t* kAsking = L"SELECT @@session.character_set_client, @@session.character_set_results";
    if (mysql_real_query(connection, kAsk.data(), kAsk.size()) != 0)
        Check(__LINE__, kAsking);
    const Auto_MYSQL_RES answer(mysql_store_result(connection));
    if (!answer)
        Check(__LINE__, kAsking);
    const MYSQL_ROW row = mysql_fetch_row(answer.get());
    ZQSTD_ASSERT(row && mysql_num_fields(answer.get()) == 3);
    const unsigned long* lengths = mysql_fetch_lengths(answer.get());
    // In a wide set of results the names come in it too; they are ASCII.
    const auto name = [&](int column) {
        std::string text(row[column] ? row[column] : "", row[column] ? lengths[column] : 0);
        std::erase(text, '\0');
        return text;
    };
    m_tracksCharsets = (connection->server_capabilities & CLIENT_SESSION_TRACKING) != 0 && TracksCharsets(name(2));
    TakeCharsets(name(0), name(1));
}

void DbInnerConnectionImpl::TakeCharsets(std::string_view client, std::string_view results) {
    if (client != m_clientCharsetName) {
        m_clientCharsetName = client;
        m_clientCharset = CharsetNamed(client);
        ZQSTD_TRACE(3, kModule, L"spid=%d, the session reads statements in %hs", m_sessionId, m_clientCharsetName);
    }
    if (results != m_resultsCharsetName) {
        m_resultsCharsetName = results;
        // NULL, which the server reports as an empty value, sends each column in its own set and the names in UTF-8.
        m_resultsCharset = results.empty() || results == "NULL" ? nullptr
                           : IsWideCharset(results)
                               ? std::make_shared<const ZQDB::SessionCharset>(ZQSTD::Utf8ToWide(results), nullptr)
                               : CharsetNamed(results);
        ZQSTD_TRACE(3, kModule, L"spid=%d, the session sends results in %hs", m_sessionId, m_resultsCharsetName);
    }
}

void DbInnerConnectionImpl::RefuseUnfollowedResults() const {
    if (m_resultsCharset)
        m_resultsCharset->RefuseUnlessFollowed();
}

void DbInnerConnectionImpl::Check(int nLine, const wchar_t* szwStatement) {
    mysql_chk_error(m_pConnection.get(), nLine, szwStatement,
                    {.cntTransaction = InTransaction() ? 1 : 0, .pBroken = &m_bBroken, .bConnected = m_bConnected});
}

}  // namespace ZQDBMYSQL
