#include "server/db/postgres/connection.h"

#include "platform/name_lookup.h"
#include "platform/tcp.h"
#include "server/db/backend/factory.h"
#include "server/db/backend/markers.h"
#include "server/db/connection_data.h"
#include "server/db/host_text.h"
#include "server/db/postgres/conninfo.h"
#include "server/db/postgres/errors.h"
#include "server/db/postgres/literals.h"
#include "server/db/postgres/module.h"
#include "server/db/postgres/statement.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "std/time/clock.h"

namespace ZQDBPOSTGRES {
namespace {

using RecordsetPtr = ZQSTD::CAutoPtr<ZQDB::DbRecordset>;

constexpr const char* kClientEncoding = "UTF8";
/// The client bytes of SQL_ASCII are those of the database, unconverted.
constexpr std::string_view kUnconverted = "SQL_ASCII";

/// The client encodings that are followed, each by a table of the C library that decodes every character of the
/// server's table as the server does. WIN1258 is left out: the library composes its accents.
constexpr ZQDB::CharsetName kCharsets[] = {
    {"LATIN1", "ISO-8859-1"},     {"LATIN2", "ISO-8859-2"},     {"LATIN3", "ISO-8859-3"},
    {"LATIN4", "ISO-8859-4"},     {"LATIN5", "ISO-8859-9"},     {"LATIN6", "ISO-8859-10"},
    {"LATIN7", "ISO-8859-13"},    {"LATIN8", "ISO-8859-14"},    {"LATIN9", "ISO-8859-15"},
    {"LATIN10", "ISO-8859-16"},   {"ISO_8859_5", "ISO-8859-5"}, {"ISO_8859_6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"}, {"WIN1250", "CP1250"},
    {"WIN1251", "CP1251"},        {"WIN1252", "CP1252"},        {"WIN1253", "CP1253"},
    {"WIN1254", "CP1254"},        {"WIN1255", "CP1255"},        {"WIN1256", "CP1256"},
    {"WIN1257", "CP1257"},        {"WIN866", "CP866"},          {"WIN874", "CP874"},
    {"KOI8R", "KOI8-R"},          {"KOI8U", "KOI8-U"},          {"EUC_KR", "EUC-KR"},
    {"EUC_CN", "EUC-CN"},
};
constexpr uint64_t kMsPerSecond = 1'000;

// Stored code reads qg_db_session.autocommit to learn whether it may commit by itself.
constexpr const wchar_t* kAutocommitOn = L"SELECT set_config('qg_db_session.autocommit', '1', false)";
constexpr const wchar_t* kBegin = L"START TRANSACTION; SELECT set_config('qg_db_session.autocommit', '0', false);";
constexpr const wchar_t* kCommit = L"COMMIT TRANSACTION; SELECT set_config('qg_db_session.autocommit', '1', false);";
constexpr const wchar_t* kRollback =
    L"ROLLBACK TRANSACTION; SELECT set_config('qg_db_session.autocommit', '1', false);";

std::wstring OptionalString(ZQPAR::Params* params, const wchar_t* name) {
    return ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(params, name));
}

/// Runs `execute` and then, whatever came of it, checks the transaction. An error of the check is the graver one.
template <class Execute>
RecordsetPtr ExecuteAndCheck(PostgresConnection& connection, const std::wstring& command, Execute execute) {
    RecordsetPtr records;
    ZQERR::ErrorPtr error;
    try {
        records = execute();
    } catch (...) {
        ZQERR::CatchSite site = ZQERR_SITE(kModule);
        site.function = "ZQDBPOSTGRES::DbInnerConnectionImpl::ExecuteQuery";
        error = ZQERR::TraceError(ZQERR_CAUGHT(), site, {5});
    }
    connection.CheckTransConsistency(command.c_str(), error);
    return records;
}

/// The longest wait for the server or the resolver before the clock is read again.
constexpr int64_t kLongestSocketWaitMs = 1'000;

int64_t MsLeft(uint64_t deadline) {
    const uint64_t now = ZQSTD_GetTickCount64();
    return static_cast<int64_t>(deadline - std::min(deadline, now));
}

/// The connect's host name, or empty where libpq is to be given the host as it is: a socket folder or an address.
std::string HostName(ZQPAR::Params* params) {
    const std::string host =
        ZQSTD::WideToUtf8(ZQDB::UsableHost(ZQPAR::GetStringValue(params, ZQDBCON_HOST), ZQDB::kDbTypePostgres));
    return host.empty() || host.front() == '/' || platform::IsNumericHost(host) ? std::string() : host;
}

/// The addresses of the host name `host`, looked up before `deadline` on the framework's clock, in the order of their
/// turns (platform::ReachedFirst), or none for no name. libpq's own look-up would wait as long as the resolver's
/// settings say, so a name is never left to it. Raises ERR_CONNECTION_BROKEN when the resolver has not answered by
/// the deadline, has given up, or has answered that the name has no address.
std::vector<std::string> HostAddresses(const std::string& host, int port, uint64_t deadline, bool& broken) {
    if (host.empty())
        return {};
    const platform::NameLookup found = platform::LookUpHost(host, [deadline] { return MsLeft(deadline); });
    if (found.outcome == platform::NameLookup::Outcome::kUnanswered)
        RaiseLookupTimeout(host, __LINE__, ZQDB::ConnectTimeoutSeconds(), broken);
    if (found.outcome != platform::NameLookup::Outcome::kFound)
        RaiseLookupFailure(host, found.failure, __LINE__, broken);
    return platform::ReachedFirst(host, port, found.addresses);
}

/// Drives a connect that PQconnectStartParams began to its end. False when the server has not completed it within
/// `turn`, which libpq leaves to whoever waits.
bool CompleteConnect(PGconn* connection, ZQDB::ConnectTurn& turn) {
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; PQstatus(connection) != CONNECTION_BAD;
         state = PQconnectPoll(connection)) {
        if (state == PGRES_POLLING_OK || state == PGRES_POLLING_FAILED)
            break;
        const auto wait =
            state == PGRES_POLLING_READING ? platform::SocketWait::Readable : platform::SocketWait::Writable;
        // In slices, so that the connect ends at its deadline on any clock, the tests' too.
        for (;;) {
            const int64_t left = turn.MsLeft(PQsocket(connection));
            if (left <= 0)
                return false;
            if (platform::WaitForSocket(PQsocket(connection), wait,
                                        static_cast<int32_t>(std::min(left, kLongestSocketWaitMs))))
                break;
        }
    }
    return true;
}

}  // namespace

bool HasBackslashEscapes(PostgresConnection& connection) {
    const char* setting = PQparameterStatus(connection.GetConnection(), "standard_conforming_strings");
    return setting && setting == std::string_view("off");
}

DbInnerConnectionImpl::DbInnerConnectionImpl() : BackendConnection(g_backend) {}

void DbInnerConnectionImpl::ConnectTo(ZQPAR::Params* pParams, const std::vector<std::string>& addresses,
                                      ZQDB::ConnectTurn turn) {
    const ConnectOptions options(pParams, addresses);
    m_pConnection.reset(PQconnectStartParams(options.Keywords(), options.Values(), 0));
    PGconn* connection = m_pConnection.get();
    if (!connection)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    // Only a verbose message carries the SQLSTATE of a server that refuses the connect, which tells a refused login
    // from a full server.
    PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
    if (!CompleteConnect(connection, turn))
        RaiseConnectTimeout(connection, __LINE__, ZQDB::ConnectTimeoutSeconds(), m_bBroken);
    postgres_chk_error(connection, nullptr, __LINE__, nullptr, m_bBroken);
}

void DbInnerConnectionImpl::Create(ZQPAR::Params* pParams) {
    constexpr const char* kName = "ZQDBPOSTGRES::DbInnerConnectionImpl::Create";
    ZQSTD_CHECK(pParams, pParams);
    ZQSTD_ASSERT_TEXT(!m_pConnection, "NULL == m_pConnection");
    // One deadline from the name's look-up to the end of the login.
    const uint64_t deadline = ZQSTD_GetTickCount64() + uint64_t{ZQDB::ConnectTimeoutSeconds()} * kMsPerSecond;
    const std::string host = HostName(pParams);
    const int port = ZQPAR::GetIntValue(pParams, ZQDBCON_PORT);
    const std::vector<std::string> addresses = HostAddresses(host, port, deadline, m_bBroken);
    // Each address its turn, as libpq, which gives each its own connect_timeout when it waits itself: a first one
    // that takes the connection and never answers would spend the whole try. A refusal ends the turns.
    const size_t turns = std::max<size_t>(addresses.size(), 1);
    for (size_t turn = 0;; ++turn) {
        try {
            ConnectTo(pParams, addresses.empty() ? std::vector<std::string>{} : std::vector{addresses[turn]},
                      ZQDB::ConnectTurn(deadline, turns - turn));
            if (!addresses.empty())
                platform::NoteReached(host, port, addresses[turn]);
            break;
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
            if (turn + 1 == turns || ZQDB::IsFinalConnectError(error))
                ZQERR::Throw(error);
            ZQSTD_TRACE(3, kModule, L"%hs: no session at %hs, the next address is tried", kName,
                        addresses[turn].c_str());
            m_pConnection.reset();
            m_bBroken = false;
        }
    }
    PGconn* connection = m_pConnection.get();
    PQsetErrorContextVisibility(connection, PQSHOW_CONTEXT_ALWAYS);
    PQsetNoticeReceiver(connection, NoticeReceiver, nullptr);
    m_sessionId = PQbackendPID(connection);
    ZQSTD_TRACE(4, kModule, L"%hs: spid=%d", kName, m_sessionId);
    if (PQsetClientEncoding(connection, kClientEncoding) < 0)
        ZQSTD_TRACE(1, kModule, L"%hs: failed to switch client encoding into '%hs'", kName, kClientEncoding);
    FollowClientEncoding();
    SetUpSession(pParams);
}

bool DbInnerConnectionImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return BackendConnection::QueryInterface(szTypeName, ppObject) ||
           ZQSTD::AnswerQuery<PostgresConnection>(this, szTypeName, ppObject);
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQuery(const std::wstring& wstrCommand, int32_t nRsType) {
    NoteRerunSafety(wstrCommand);
    return g_backend.RunTimed(wstrCommand.c_str(), [&] {
        return ExecuteAndCheck(*this, wstrCommand, [&] { return ExecuteQueryI(wstrCommand, nRsType); });
    });
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQuery(const char* szCommand, int32_t nRsType) try {
    ZQSTD_CHECK(szCommand, szCommand);
    CountUse();
    const std::wstring command = ZQDB::ShortCommandText(szCommand);
    NoteRerunSafety(ZQSTD::Utf8ToWide(szCommand));
    return ExecuteAndCheck(*this, command, [&] {
        PgResult result;
        if (*szCommand) {
            ZQSTD_TRACE(4, kModule, L"spid=%d, ExecuteQueryI(%hs)", m_sessionId, szCommand);
            result = m_charset ? Send(m_charset->Encode(ZQSTD::Utf8ToWide(szCommand)).c_str(), command)
                               : Send(szCommand, command);
        }
        return nRsType == ZQDB::dbic_rs_no ? nullptr : CreateRecordset(command, std::move(result), m_charset);
    });
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {3});
}

void DbInnerConnectionImpl::KillSession(int64_t nSessionId) {
    ExecuteQueryI(ZQSTD::Format(LR"(SELECT "pg_terminate_backend"(%lld);)", nSessionId));
}

void DbInnerConnectionImpl::NoteRerunSafety(std::wstring_view text) {
    // The server runs a text as one transaction, which a deadlock rolls back whole, so a second run repeats nothing,
    // unless the text has committed a part itself. Inside a transaction, the rollback took what came before as well.
    m_isRerunSafe =
        !InTransaction() && !IsServerInTransaction() && !ZQDB::MayCommitPartway(text, HasBackslashEscapes(*this));
}

PgResult DbInnerConnectionImpl::ExecuteLowLevel(const std::wstring& wstrCommand) try {
    return Send(ZQDB::EncodeForSession(m_charset, wstrCommand).c_str(), wstrCommand);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5, 3});
}

bool DbInnerConnectionImpl::CheckTransConsistency(const wchar_t* szwLastOperation, ZQERR::Error* failure) {
    const PGconn* connection = m_pConnection.get();
    const auto trace = [&](const char* finding) {
        ZQSTD_TRACE(3, kModule,
                    L"ZQDBPOSTGRES::DbInnerConnectionImpl::CheckTransConsistency: %hs, spid=%d, COMMIT(0x%p)", finding,
                    m_sessionId, connection);
    };
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    if (status == PQTRANS_ACTIVE) {
        trace("PQTRANS_ACTIVE");
        m_bBroken = true;
        ZQERR_THROW_TEXT(ZQDB::kModule, ZQDB::ERR_CONNECTION_BROKEN,
                         L"Unexpected transaction state (PQTRANS_ACTIVE), last operation='%ls'", szwLastOperation);
    }
    if (status == PQTRANS_UNKNOWN) {
        trace("PQTRANS_UNKNOWN");
        m_bBroken = true;
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CONNECTION_BROKEN, szwLastOperation);
    }
    if (InTransaction() && status == PQTRANS_IDLE)
        trace("transaction unexpectedly closed (PQTRANS_IDLE while m_cntTransaction=1)");
    RefuseLostTransaction(status == PQTRANS_IDLE ? ServerTransaction::kNone : ServerTransaction::kOpen,
                          szwLastOperation, failure);
    return status != PQTRANS_INERROR;
}

ZQDB::BackendConnection::ServerTransaction DbInnerConnectionImpl::LearnedTransaction() {
    // libpq learns it with the end of each text's answer.
    switch (PQtransactionStatus(m_pConnection.get())) {
    case PQTRANS_IDLE:
        return ServerTransaction::kNone;
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
        return ServerTransaction::kOpen;
    default:
        return ServerTransaction::kLost;
    }
}

ZQDB::BackendConnection::LeftOpenRollback DbInnerConnectionImpl::RollBackLeftOpen() {
    // A transaction prepared for a two-phase commit has left the session already: it is never open here.
    ExecuteQueryI(kRollback);
    return {};
}

ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> DbInnerConnectionImpl::DoCreatePreparedStatement(
    const wchar_t* szwName, const ZQDB::prepstmt_props_t& props) {
    return ZQSTD::MakeObject<DbPostgresPreparedStmtEmuImpl>(*this, szwName, props);
}

void DbInnerConnectionImpl::BeginOnServer() try {
    ZQSTD_TRACE(3, kModule, L"spid=%d, START TRANSACTION(0x%p, false)", m_sessionId, m_pConnection.get());
    ExecuteQueryI(kBegin);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    if (IsServerInTransaction())
        RollBackQuietly();
    ZQERR::Throw(error);
}

void DbInnerConnectionImpl::EndOnServer(bool bCommit) {
    // The server would answer a COMMIT with a rollback, and call that success.
    const bool isAborted = PQtransactionStatus(m_pConnection.get()) == PQTRANS_INERROR;
    const bool commits = bCommit && !isAborted;
    ZQSTD_TRACE(3, kModule, L"spid=%d, %hs(0x%p)", m_sessionId, commits ? "COMMIT" : "ROLLBACK", m_pConnection.get());
    ExecuteQueryI(commits ? kCommit : kRollback);
    if (bCommit && isAborted)
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                    L"The transaction was aborted by an error and has been rolled back");
}

bool DbInnerConnectionImpl::Ping() {
    // libpq learns that the server has gone only by talking to it.
    const PgResult result(PQexec(m_pConnection.get(), ""));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_EMPTY_QUERY) {
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_CONNECTION_BROKEN,
                    L"Connection is dead " + FormatPgError(nullptr, PQerrorMessage(m_pConnection.get()), nullptr));
    }
    ZQSTD_TRACE(3, kModule, L"spid=%d, SQL Connection looks alive (PQexec returned %d)", m_sessionId, status);
    return true;
}

void DbInnerConnectionImpl::SetUpSession(ZQPAR::Params* pParams) {
    if (!OptionalString(pParams, ZQDBCON_DB).empty()) {
        if (const std::wstring schema = OptionalString(pParams, ZQDBCON_SCHEMA); !schema.empty())
            ExecuteQueryI(L"SET search_path TO " + QuoteIdentifier(schema) + L", public");
        if (const std::wstring tablespace = OptionalString(pParams, ZQDBCON_TABLESPACE); !tablespace.empty())
            ExecuteQueryI(L"SET default_tablespace = " + QuoteString(tablespace));
    }
    ExecuteQueryI(kAutocommitOn);
    ExecuteQueryI(L"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED");
}

RecordsetPtr DbInnerConnectionImpl::ExecuteQueryI(const std::wstring& wstrCommand, int32_t nRsType) try {
    CountUse();
    PgResult result;
    if (!wstrCommand.empty()) {
        ZQDB::CheckCommandText(wstrCommand);
        // libpq would send the text up to there: a DELETE, say, without its WHERE.
        if (wstrCommand.find(L'\0') != std::wstring::npos)
            ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC, L"The statement holds a NUL character");
        ZQSTD_TRACE(4, kModule, L"spid=%d, ExecuteQueryI(%ls)\n", m_sessionId, wstrCommand);
        result = Send(ZQDB::EncodeForSession(m_charset, wstrCommand).c_str(), wstrCommand);
    }
    return nRsType == ZQDB::dbic_rs_no ? nullptr : CreateRecordset(wstrCommand, std::move(result), m_charset);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule, {5, 3});
}

PgResult DbInnerConnectionImpl::Send(const char* text, const std::wstring& command) {
    PgResult result(PQexec(m_pConnection.get(), text));
    // A text that failed may have changed the set all the same, before its error.
    const bool refuses = FollowClientEncoding();
    postgres_chk_error(m_pConnection.get(), result.get(), __LINE__, command.c_str(), m_bBroken);
    if (!result)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    if (refuses)
        m_charset->RefuseUnlessFollowed();
    return result;
}

bool DbInnerConnectionImpl::FollowClientEncoding() {
    // The server reports each change before the text's end; libpq keeps the last.
    const char* reported = PQparameterStatus(m_pConnection.get(), "client_encoding");
    if (!reported || m_encoding == reported)
        return false;
    m_encoding = reported;
    std::string_view encoding = m_encoding;
    if (encoding == kUnconverted) {
        const char* database = PQparameterStatus(m_pConnection.get(), "server_encoding");
        encoding = database ? database : "";
    }
    m_charset = encoding == kClientEncoding ? nullptr : ZQDB::FindCharset(kCharsets, encoding);
    ZQSTD_TRACE(3, kModule, L"spid=%d, the session's client encoding is now %hs", m_sessionId, m_encoding);
    return m_charset && !m_charset->IsFollowed();
}

bool DbInnerConnectionImpl::IsServerInTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(m_pConnection.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void DbInnerConnectionImpl::RollBackQuietly() try { ExecuteQueryI(kRollback); } catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5});
}

}  // namespace ZQDBPOSTGRES
