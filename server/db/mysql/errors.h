#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "std/err/codes.h"

namespace ZQDBMYSQL {

/// The ZQDB code of a client library's or server's error number; ErrNone for none.
int ClassifyError(unsigned nErrno);

/// What a session's errors need to know about it.
struct SessionState {
    /// The transaction levels that the caller opened.
    int32_t cntTransaction = 0;

    /// Set for good once the session is lost.
    bool* pBroken = nullptr;

    /// False until the handle has logged in: a handle that never connected has no session to inspect or repair.
    bool bConnected = true;
};

/// Raises what the library reports as a ZQDB error, after tracing and reporting it; returns quietly when it reports
/// none or only an empty query. On a session that is connected, it first rolls back a transaction that a deadlock
/// or the text left open. Once the session is broken, every error is ERR_CONNECTION_BROKEN.
void mysql_chk_error(MYSQL* pConnection, int nLine, const wchar_t* szwStatement, const SessionState& state);

/// The rollback of mysql_chk_error. Raises nothing; a failed exchange marks the session broken.
void mysql_chk_error_fix_autocommit(MYSQL* pConnection, bool bIsDeadLock, int32_t cntTransaction, bool* pBroken);

/// Traces InnoDB's own account of its state, which names the last deadlock. Raises nothing.
void mysql_chk_error_trace_innodb_state(MYSQL* pConnection);

struct ResultDeleter {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

/// The owner of one client result.
using Auto_MYSQL_RES = std::unique_ptr<MYSQL_RES, ResultDeleter>;

}  // namespace ZQDBMYSQL
