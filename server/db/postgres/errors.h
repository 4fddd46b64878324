#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>

namespace ZQDBPOSTGRES {

/// Raises what is wrong with the result or the connection as a ZQDB error, after tracing and reporting it. Either
/// may be null, and so may the statement. A lost connection sets `bBroken`, and from then on every error is
/// ERR_CONNECTION_BROKEN. A warning is only reported.
void postgres_chk_error(PGconn* pConnection, const PGresult* pResult, int nLine, const wchar_t* szwStatement,
                        bool& bBroken);

/// Raises ERR_CONNECTION_BROKEN for a connect that the server did not complete within `seconds`, as
/// postgres_chk_error raises a failed one. It is never a refused login, so the connect may be tried again.
[[noreturn]] void RaiseConnectTimeout(PGconn* pConnection, int nLine, uint32_t seconds, bool& bBroken);

/// Raises ERR_CONNECTION_BROKEN for a connect whose host name the resolver has not looked up within `seconds`, as
/// RaiseConnectTimeout does.
[[noreturn]] void RaiseLookupTimeout(const std::string& host, int nLine, uint32_t seconds, bool& bBroken);

/// Raises ERR_CONNECTION_BROKEN for a connect whose host name the resolver could not look up, in libpq's words,
/// with the resolver's `failure`.
[[noreturn]] void RaiseLookupFailure(const std::string& host, const std::string& failure, int nLine, bool& bBroken);

/// "[state]`message`, Q=`query`" from UTF-8 texts, any of which may be null.
std::wstring FormatPgError(const char* szSqlState, const char* szMessage, const char* szQuery);

/// Takes the server's notices, which libpq would print, into the trace.
void NoticeReceiver(void* argument, const PGresult* pResult);

}  // namespace ZQDBPOSTGRES
