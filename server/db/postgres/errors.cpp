#include "server/db/postgres/errors.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "server/db/backend.h"
#include "server/db/postgres/module.h"
#include "std/conv/conv.h"
#include "std/rpt/reporter.h"

namespace ZQDBPOSTGRES {
namespace {

constexpr const char* kCheckName = "ZQDBPOSTGRES::postgres_chk_error";

constexpr struct {
    int code;
    const char* name;
} kDiagnostics[] = {
    {PG_DIAG_SQLSTATE, "PG_DIAG_SQLSTATE"},
    {PG_DIAG_SEVERITY, "PG_DIAG_SEVERITY"},
    {PG_DIAG_SEVERITY_NONLOCALIZED, "PG_DIAG_SEVERITY_NONLOCALIZED"},
    {PG_DIAG_MESSAGE_PRIMARY, "PG_DIAG_MESSAGE_PRIMARY"},
    {PG_DIAG_MESSAGE_DETAIL, "PG_DIAG_MESSAGE_DETAIL"},
    {PG_DIAG_MESSAGE_HINT, "PG_DIAG_MESSAGE_HINT"},
    {PG_DIAG_STATEMENT_POSITION, "PG_DIAG_STATEMENT_POSITION"},
    {PG_DIAG_INTERNAL_QUERY, "PG_DIAG_INTERNAL_QUERY"},
    {PG_DIAG_CONTEXT, "PG_DIAG_CONTEXT"},
};

constexpr struct {
    std::string_view state;
    ZQDB::ErrorId code;
} kSqlStates[] = {
    {"40P01", ZQDB::ERR_CONFLICT_VICTIM},    // deadlock detected
    {"53000", ZQDB::ERR_SERVER_NO_MEMORY},   // insufficient resources
    {"53100", ZQDB::ERR_IO},                 // disk full
    {"53200", ZQDB::ERR_SERVER_NO_MEMORY},   // out of memory
    {"53300", ZQDB::ERR_SERVER_NO_MEMORY},   // too many connections
    {"53400", ZQDB::ERR_SERVER_NO_MEMORY},   // configuration limit exceeded
    {"08000", ZQDB::ERR_CONNECTION_BROKEN},  // connection exception
    {"08001", ZQDB::ERR_CONNECTION_BROKEN},  // client unable to establish connection
    {"08003", ZQDB::ERR_CONNECTION_BROKEN},  // connection does not exist
    {"08004", ZQDB::ERR_CONNECTION_BROKEN},  // server rejected the connection
    {"08006", ZQDB::ERR_CONNECTION_BROKEN},  // connection failure
    {"08007", ZQDB::ERR_CONNECTION_BROKEN},  // transaction resolution unknown
    {"08P01", ZQDB::ERR_CONNECTION_BROKEN},  // protocol violation
    {"XX000", ZQDB::ERR_DB_CORRUPT},         // internal error
    {"XX001", ZQDB::ERR_DB_CORRUPT},         // data corrupted
    {"XX002", ZQDB::ERR_DB_CORRUPT},         // index corrupted
};

/// The separator after the severity in libpq's text of a server's error, and the SQLSTATE's length.
constexpr std::string_view kSeveritySeparator = ":  ";
constexpr size_t kSqlStateLength = 5;

/// The start of the line that a verbose message adds to name the server's source.
constexpr std::string_view kLocationLine = "LOCATION:  ";

/// What a check has found so far.
struct Problem {
    bool exists = false;
    bool mustThrow = false;
    ZQDB::ErrorId code = ZQDB::ERR_GENERIC;
    std::wstring text;
};

void TraceDiagnostics(const char* function, const PGresult* result) {
    for (const auto& [code, name] : kDiagnostics)
        ZQSTD_TRACE(3, kModule, L"%hs: %hs=%hs\n", function, name, PQresultErrorField(result, code));
}

ZQDB::ErrorId Classify(std::string_view sqlState) {
    for (const auto& [state, code] : kSqlStates) {
        if (state == sqlState)
            return code;
    }
    return ZQDB::ERR_GENERIC;
}

Problem ProblemOfResult(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_EMPTY_QUERY || status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return {};

    TraceDiagnostics(kCheckName, result);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::unique_ptr<char, void (*)(void*)> message(
        PQresultVerboseErrorMessage(result, PQERRORS_TERSE, PQSHOW_CONTEXT_ALWAYS), PQfreemem);
    Problem problem{
        .exists = true,
        .mustThrow = status != PGRES_NONFATAL_ERROR,
        .code = Classify(ZQSTD::OrEmpty(state)),
        .text = FormatPgError(state, message.get(), PQresultErrorField(result, PG_DIAG_INTERNAL_QUERY)) + L", "};
    ZQSTD_TRACE(3, kModule, L"%hs: a problem detected, PQresultStatus returned %d, SqlState='%hs', nExcptCode=%d",
                kCheckName, status, state, problem.code);
    return problem;
}

/// libpq's message without the lines that name the server's source, which tell the reader nothing.
std::string WithoutLocation(std::string_view message) {
    std::string kept;
    while (!message.empty()) {
        const size_t end = std::min(message.find('\n'), message.size() - 1) + 1;
        if (!message.starts_with(kLocationLine))
            kept += message.substr(0, end);
        message.remove_prefix(end);
    }
    return kept;
}

void AddLostConnection(Problem& problem, PGconn* connection, const PGresult* result, std::string_view more = {}) {
    ZQSTD_TRACE(3, kModule, L"%hs: a problem detected, PQstatus returned %d, bMustThrow=%u, bHasError=%u, pResult=%p",
                kCheckName, PQstatus(connection), problem.mustThrow, problem.exists, result);
    problem.exists = true;
    problem.code = ZQDB::ERR_CONNECTION_BROKEN;
    const std::string message = WithoutLocation(PQerrorMessage(connection)) + std::string(more);
    problem.text.insert(0, FormatPgError(nullptr, message.c_str(), nullptr) + L", ");
}

/// The SQLSTATE of the last error of a server in a verbose message of libpq ("FATAL:  28P01: password ..."), or
/// empty when no server gave one: libpq met the fault itself.
std::string_view ServerState(std::string_view message) {
    std::string_view found;
    for (size_t at = message.find(kSeveritySeparator); at != std::string_view::npos;
         at = message.find(kSeveritySeparator, at + 1)) {
        const std::string_view state = message.substr(at + kSeveritySeparator.size(), kSqlStateLength + 1);
        if (state.size() == kSqlStateLength + 1 && state.back() == ':' &&
            std::all_of(state.begin(), state.end() - 1, [](char c) { return std::isdigit(c) || std::isupper(c); }))
            found = state.substr(0, kSqlStateLength);
    }
    return found;
}

/// A login that the server refused (class 28: a wrong password, an unknown role, no line of pg_hba.conf), a
/// database that it does not have (3D000) and one that the login may not connect to (42501, no CONNECT right) fail
/// alike however often they are tried, and each try of a password counts against the account; so does a login that
/// libpq gave up itself when the server asked for a password and it had none. A full server (53300), one that starts
/// or stops (57P03), and a network that fails or a server that goes silent, also after the password was sent, are
/// worth another try: only what the server answered is a refusal.
bool WasLoginRefused(PGconn* connection) {
    const std::string_view state = ServerState(PQerrorMessage(connection));
    if (state.empty()) {
        const char* password = PQpass(connection);
        return PQconnectionUsedPassword(connection) && (!password || !*password);
    }
    return state.starts_with("28") || state == "3D000" || state == "42501";
}

/// Traces, reports and, unless it is only a warning, throws what was found.
void Raise(const Problem& problem, PGconn* pConnection, int nLine, const wchar_t* szwStatement, bool& bBroken) {
    const bool isDeadlock = problem.code == ZQDB::ERR_CONFLICT_VICTIM;
    bBroken = bBroken || problem.code == ZQDB::ERR_CONNECTION_BROKEN;
    const int code = bBroken ? ZQDB::ERR_CONNECTION_BROKEN : problem.code;
    const bool mustThrow = problem.mustThrow || bBroken || isDeadlock;
    const std::wstring text = problem.text + L" LastStatement=`" + (szwStatement ? szwStatement : L"<Unknown>") + L'`';
    if (isDeadlock)
        ZQSTD_TRACE(2, kModule, L"%hs: Db deadlock detected, %ls", kCheckName, text);
    else
        ZQSTD_TRACE(2, kModule, L"%hs: Db error: %d, %ls", kCheckName, code, text);

    ZQERR::ErrorPtr error;
    ZQERR_CreateError(error.Out(), ZQDB::kModule, code, "server/db/postgres/connection.cpp", nLine, nullptr, text);
    if (!szwStatement && pConnection && WasLoginRefused(pConnection))
        error->SetSubcode(ZQDB::kSubcodeLoginRefused);
    ZQERR::TraceError(error, ZQERR_SITE(kModule), {3});

    // A deadlock is rerun, and reported only when that fails too.
    if (!isDeadlock)
        g_backend.ReportDbError(error, mustThrow ? ZQSTD::SeverityError : ZQSTD::SeverityWarning);
    if (mustThrow)
        ZQERR::Throw(error);
}

/// Raises a connect that failed before libpq had a connection, with `message`.
[[noreturn]] void RaiseWithoutConnection(const std::string& message, int nLine, bool& bBroken) {
    Problem problem;
    problem.mustThrow = true;
    problem.exists = true;
    problem.code = ZQDB::ERR_CONNECTION_BROKEN;
    problem.text = FormatPgError(nullptr, message.c_str(), nullptr) + L", ";
    Raise(problem, nullptr, nLine, nullptr, bBroken);
    ZQSTD_THROW(ZQSTD::ErrUnexpectedFault);
}

}  // namespace

void postgres_chk_error(PGconn* pConnection, const PGresult* pResult, int nLine, const wchar_t* szwStatement,
                        bool& bBroken) {
    Problem problem = pResult ? ProblemOfResult(pResult) : Problem();
    if (pConnection && PQstatus(pConnection) != CONNECTION_OK)
        AddLostConnection(problem, pConnection, pResult);
    if (problem.exists)
        Raise(problem, pConnection, nLine, szwStatement, bBroken);
}

void RaiseConnectTimeout(PGconn* pConnection, int nLine, uint32_t seconds, bool& bBroken) {
    Problem problem;
    problem.mustThrow = true;
    AddLostConnection(problem, pConnection, nullptr, "no answer within " + std::to_string(seconds) + " s");
    // Without the connection, Raise takes no look at the login: a server that goes silent has refused nothing.
    Raise(problem, nullptr, nLine, nullptr, bBroken);
    ZQSTD_THROW(ZQSTD::ErrUnexpectedFault);
}

void RaiseLookupTimeout(const std::string& host, int nLine, uint32_t seconds, bool& bBroken) {
    RaiseWithoutConnection(
        "could not look up host \"" + host + "\": no answer within " + std::to_string(seconds) + " s", nLine, bBroken);
}

void RaiseLookupFailure(const std::string& host, const std::string& failure, int nLine, bool& bBroken) {
    RaiseWithoutConnection("could not translate host name \"" + host + "\" to address: " + failure, nLine, bBroken);
}

std::wstring FormatPgError(const char* szSqlState, const char* szMessage, const char* szQuery) {
    std::string text;
    if (szSqlState && *szSqlState)
        text += std::string("[") + szSqlState + ']';
    text += std::string("`") + (szMessage && *szMessage ? szMessage : "Unspecified error") + '`';
    if (szQuery && *szQuery)
        text += std::string(", Q=`") + szQuery + '`';
    return ZQSTD::Utf8ToWide(text);
}

void NoticeReceiver(void* /*argument*/, const PGresult* pResult) {
    TraceDiagnostics("ZQDBPOSTGRES::NoticeReceiver", pResult);
}

}  // namespace ZQDBPOSTGRES
