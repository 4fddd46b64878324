/*
 * Turns the error that the client library holds for a handle into a thrown ZQDB error.
 * mysql_chk_error copies the number and texts, has ClassifyError map the number through a table,
 * and on a logged-in session runs two helpers on the same handle: one traces InnoDB's state, the
 * other rolls back a leftover transaction. Both helpers swallow their own failures, so the first
 * error is the one raised. What the repair learns comes back through the flag behind
 * SessionState::pBroken, which can still change the code that goes out.
 */
#include "server/db/mysql/errors.h"

#include <errmsg.h>
#include <mysqld_error.h>
#include <cstring>

#include "server/db/mysql/module.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/rpt/reporter.h"
#include "std/strings/numbers.h"
#include "std/time/scope_timer.h"

namespace ZQDBMYSQL {
namespace {

// Goes into the error together with the nLine of mysql_chk_error, so a caller has to pass a line
// of that file for the pair to point at the right place.
constexpr const char* kConnectionFile = "server/db/mysql/connection.cpp";

// Both ends of a range count, and the first matching row wins. The ranges of client numbers at the
// end leave out 2006, 2008 and 2013, which have rows of their own above.
constexpr struct {
    unsigned first, last;
    // A ZQDB code except for ErrNoMemory, which belongs to ZQSTD; mysql_chk_error picks the
    // error's module to match.
    int code;
} kClassification[] = {
    {ER_OUTOFMEMORY, ER_OUTOFMEMORY, ZQDB::ERR_SERVER_NO_MEMORY},
    // The client's own memory, not the server's: running the statement again would need as much.
    {CR_OUT_OF_MEMORY, CR_OUT_OF_MEMORY, ZQSTD::ErrNoMemory},
    {ER_DBACCESS_DENIED_ERROR, ER_ACCESS_DENIED_ERROR, ZQDB::ERR_NO_ACCESS},
    // MariaDB refuses a user that does not exist as it would the account that the name falls on, so that names cannot
    // be guessed: with 1698 where that account logs in by the Unix socket.
    {ER_ACCESS_DENIED_NO_PASSWORD_ERROR, ER_ACCESS_DENIED_NO_PASSWORD_ERROR, ZQDB::ERR_NO_ACCESS},
    {ER_UNKNOWN_COM_ERROR, ER_UNKNOWN_COM_ERROR, ZQDB::ERR_CONNECTION_BROKEN},
    {ER_ABORTING_CONNECTION, ER_ABORTING_CONNECTION, ZQDB::ERR_CONNECTION_BROKEN},
    {ER_NET_READ_ERROR_FROM_PIPE, ER_NET_WRITE_INTERRUPTED, ZQDB::ERR_CONNECTION_BROKEN},
    {1963, 1963, ZQDB::ERR_CONNECTION_BROKEN},
    {CR_SERVER_GONE_ERROR, CR_SERVER_GONE_ERROR, ZQDB::ERR_CONNECTION_BROKEN},
    {CR_SERVER_LOST, CR_SERVER_LOST, ZQDB::ERR_CONNECTION_BROKEN},
    {ER_LOCK_WAIT_TIMEOUT, ER_LOCK_WAIT_TIMEOUT, ZQDB::ERR_CONFLICT_VICTIM},
    {ER_LOCK_DEADLOCK, ER_LOCK_DEADLOCK, ZQDB::ERR_CONFLICT_VICTIM},
    {ER_NEED_REPREPARE, ER_NEED_REPREPARE, ZQDB::ERR_CONFLICT_VICTIM},
    {2001, 2005, ZQDB::ERR_CANNOT_CONNECT},
    {2009, 2012, ZQDB::ERR_CANNOT_CONNECT},
    {2014, 2019, ZQDB::ERR_CANNOT_CONNECT},
    {2026, 2027, ZQDB::ERR_CANNOT_CONNECT},
};

constexpr unsigned kEmptyQuery = ER_EMPTY_QUERY;

/// Runs a query whose first value is all that is wanted. `stored` tells whether the server answered at all.
std::string QueryFirstValue(MYSQL* connection, const char* query, bool& stored, unsigned expectedFields = 0,
                            unsigned column = 0) {
    // Raises a plain error instead of calling mysql_chk_error, which would start the repairs again
    // from inside a repair.
    const auto fail = [connection](const char* call) {
        ZQSTD_THROW_TEXT(ZQSTD::ErrUnspecified, L"MySQL call '%hs' failed: %d (%hs)", call, mysql_errno(connection),
                         mysql_error(connection));
    };
    // Set through the reference before the first exchange, so that a caller that catches the
    // exception can still tell how far the query came.
    stored = false;
    if (mysql_real_query(connection, query, strlen(query)) != 0)
        fail("mysql_real_query");
    // Reads the whole result to the client, which leaves the handle free for the next command,
    // such as the rollback.
    const Auto_MYSQL_RES result(mysql_store_result(connection));
    if (!result)
        fail("mysql_store_result");
    stored = true;
    // The check keeps `column` within the row: the InnoDB query passes 3 and 2, the autocommit
    // query leaves it out and reads column 0.
    if (expectedFields != 0) {
        const unsigned fields = mysql_num_fields(result.get());
        if (fields == 0)
            fail("mysql_num_fields");
        if (fields != expectedFields)
            ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }
    // On a stored result a null row means that no rows are left, so an empty result raises as
    // well.
    const MYSQL_ROW row = mysql_fetch_row(result.get());
    if (!row)
        fail("mysql_fetch_row");
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    if (!lengths)
        fail("mysql_fetch_lengths");
    // The length keeps zero bytes inside the value, and an SQL NULL becomes an empty string. The
    // copy is made before the result is freed.
    return row[column] ? std::string(row[column], lengths[column]) : std::string();
}

}  // namespace

int ClassifyError(unsigned nErrno) {
    if (nErrno == 0 || nErrno == kEmptyQuery)
        return ZQSTD::ErrNone;
    for (const auto& [first, last, code] : kClassification) {
        if (nErrno >= first && nErrno <= last)
            return code;
    }
    // A syntax error, 1064, is in no range and ends here.
    return ZQDB::ERR_GENERIC;
}

// state.pBroken must point to a flag even when bConnected is false, because the flag is read and
// perhaps set after the repairs are skipped.
void mysql_chk_error(MYSQL* pConnection, int nLine, const wchar_t* szwStatement, const SessionState& state) {
    ZQSTD_CHECK(pConnection, pConnection);
    const unsigned number = mysql_errno(pConnection);
    const int classified = ClassifyError(number);
    if (classified == ZQSTD::ErrNone)
        return;

    ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBMYSQL::mysql_chk_error", 4);
    ZQSTD_TRACE(4, kModule, L"szwLastStatement='%ls'\n", szwStatement ? szwStatement : L"");
    // The repairs below run statements of their own, which replace what the library reports.
    const std::string message = mysql_error(pConnection);
    const std::string sqlState = mysql_sqlstate(pConnection);
    ZQSTD_TRACE(1, kModule, L"mysql_errno:%u, mysql_warning_count:%u, mysql_sqlstate:'%hs', mysql_error:'%hs'\n",
                number, mysql_warning_count(pConnection), sqlState, message);

    const bool isDeadlock = classified == ZQDB::ERR_CONFLICT_VICTIM;
    if (isDeadlock)
        ZQSTD_TRACE(4, kModule, L"Db deadlock detected %u\n", number);
    else
        ZQSTD_TRACE(5, kModule, L"Db error %u\n", number);
    // For error 1205 without a message this gives 1205, '<?>'.
    const std::wstring text =
        std::to_wstring(number) + L", '" + ZQSTD::Utf8ToWide(message.empty() ? "<?>" : message) + L"'";

    // InnoDB's state is read before the repair, while a transaction that is still open has not yet
    // been rolled back.
    if (state.bConnected) {
        if (ZQSTD::IsTraced(1, kModule))
            mysql_chk_error_trace_innodb_state(pConnection);
        mysql_chk_error_fix_autocommit(pConnection, isDeadlock, state.cntTransaction, state.pBroken);
    }

    bool& broken = *state.pBroken;
    // The client that ran out of memory while it read a result leaves the rest of it unread, and so the repairs find
    // the session broken; the failure is still the memory's.
    const bool outOfMemory = classified == ZQSTD::ErrNoMemory;
    int code = classified;
    // A lost session outranks a conflict: 1213 whose repair got no answer goes out as
    // ERR_CONNECTION_BROKEN. The first ERR_CANNOT_CONNECT keeps its code and only sets the flag,
    // which turns later errors into ERR_CONNECTION_BROKEN.
    if (broken && !outOfMemory)
        code = ZQDB::ERR_CONNECTION_BROKEN;
    else if (isDeadlock)
        code = ZQDB::ERR_CONFLICT_VICTIM;
    else if (code == ZQDB::ERR_CANNOT_CONNECT || code == ZQDB::ERR_CONNECTION_BROKEN)
        broken = true;

    ZQERR::ErrorPtr error;
    ZQERR_CreateError(error.Out(), outOfMemory ? ZQSTD::kModule : ZQDB::kModule, code, kConnectionFile, nLine, nullptr,
                      text);
    // Keeps numbers apart that share one code, such as 1205 and 1213.
    error->SetSubcode(static_cast<int>(number));
    ZQERR::TraceError(error, {kModule, __FILE__, __LINE__, "ZQDBMYSQL::mysql_chk_error"}, {3});
    // Goes by the classified number, so a conflict is not reported even when the code has become
    // ERR_CONNECTION_BROKEN.
    if (!isDeadlock)
        g_backend.ReportDbError(error, ZQSTD::SeverityError);
    timer.Stop(error);
    ZQERR::Throw(error);
}

// Takes the server's autocommit setting as the sign of a transaction: 0 means that one is open,
// whatever the caller counted.
void mysql_chk_error_fix_autocommit(MYSQL* pConnection, bool bIsDeadLock, int32_t cntTransaction, bool* pBroken) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBMYSQL::mysql_chk_error_fix_autocommit", 3);
    bool answered = false;
    try {
        int32_t autocommit = 0;
        const std::wstring value =
            ZQSTD::Utf8ToWide(QueryFirstValue(pConnection, "SELECT @@session.autocommit;", answered));
        if (!ZQSTD::ParseInt32(value.c_str(), &autocommit))
            ZQSTD_THROW(ZQSTD::ErrBadFormat);
        const bool bReallyInTransaction = autocommit == 0;
        ZQSTD_TRACE(2, kModule, L"bReallyInTransaction=%u, cntTransaction=%u, bIsDeadLock=%u", bReallyInTransaction,
                    cntTransaction, bIsDeadLock);
        // With autocommit 0 and cntTransaction 1, an ordinary error leaves the transaction to the
        // caller. With cntTransaction 0 nobody would close it, so it is rolled back. A deadlock is
        // rolled back in either case.
        if (!bIsDeadLock && !(bReallyInTransaction && cntTransaction == 0))
            return;
        if (bIsDeadLock)
            ZQSTD_TRACE(3, kModule, L"Rolling back the transaction due to the deadlock");
        else
            ZQSTD_TRACE(3, kModule, L"UNCLOSED TRANSACTION DETECTED !!! Rolling back the transaction");
        if (bIsDeadLock && !bReallyInTransaction)
            ZQSTD_TRACE(1, kModule, L"Implicit transaction or IMPLICIT COMMIT OCCURRED");
        ZQSTD_TRACE(3, kModule, L"mysql_rollback(0x%p)", pConnection);
        // Must come before autocommit is switched on, since that switch commits a transaction that
        // is still open.
        if (mysql_rollback(pConnection) != 0)
            ZQSTD_THROW_TEXT(ZQSTD::ErrUnspecified, L"MySQL call '%hs' failed: %d (%hs)", "mysql_rollback",
                             mysql_errno(pConnection), mysql_error(pConnection));
        ZQSTD_TRACE(3, kModule, L"mysql_autocommit(0x%p, true)", pConnection);
        if (mysql_autocommit(pConnection, 1) != 0)
            ZQSTD_THROW_TEXT(ZQSTD::ErrUnspecified, L"MySQL call '%hs' failed: %d (%hs)", "mysql_autocommit",
                             mysql_errno(pConnection), mysql_error(pConnection));
    } catch (...) {
        ZQERR::TraceError(ZQERR_CAUGHT(), {kModule, __FILE__, __LINE__, "ZQDBMYSQL::mysql_chk_error_fix_autocommit"},
                          {5, 1});
        // Still false when the SELECT brought no result back, which is taken as the loss of the
        // session.
        if (!answered) {
            ZQSTD_TRACE(3, kModule, L"Connection is considered to be broken\n");
            *pBroken = true;
        }
    }
}

// The status text is the third of the three columns. `answered` is not used here: a failure is
// only traced, and the autocommit query that follows in mysql_chk_error finds out whether the
// session still answers.
void mysql_chk_error_trace_innodb_state(MYSQL* pConnection) try {
    bool answered = false;
    const std::string status = QueryFirstValue(pConnection, "SHOW ENGINE INNODB STATUS;", answered, 3, 2);
    ZQSTD_TRACE(1, kModule, L"InnoDB state is below\n%ls", ZQSTD::Utf8ToWide(status));
} catch (...) {
    ZQERR::TraceError(ZQERR_CAUGHT(), {kModule, __FILE__, __LINE__, "ZQDBMYSQL::mysql_chk_error_trace_innodb_state"},
                      {5, 1});
}

}  // namespace ZQDBMYSQL
