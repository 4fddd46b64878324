#pragma once

#include "server/db/connection.h"
#include "std/err/error.h"

// One locked database connection for a tool. There is one in a process, and one thread uses it. ZQDB_Init must have
// been called.

namespace ZQDBINST {

/// Who named the server.
enum class ServerSource { Settings, CommandLine };

}  // namespace ZQDBINST

/// Connects, in place of any earlier connection. A null or empty server type, host or database and a port of 0 take
/// their defaults. SQL Server gets the port only from the command line. `szwReserved` is not used.
///
/// Returns 0, or the negated code of the error that ZQDBINST_GetLastError then hands out.
int32_t ZQDBINST_Create(const wchar_t* szwServerType, const wchar_t* szwLogin, const wchar_t* szwPassword,
                        const wchar_t* szwHost, int32_t nPort, const wchar_t* szwDatabase, const wchar_t* szwReserved,
                        const wchar_t* szwSchema, const wchar_t* szwTablespace,
                        ZQDBINST::ServerSource source = ZQDBINST::ServerSource::Settings);

/// Disconnects and forgets the last error. Release the connection and its statements first: this waits for them.
void ZQDBINST_Destroy();

/// Raises ZQSTD 1193 when there is none.
ZQSTD::CAutoPtr<ZQDB::DbConnection> ZQDBINST_GetConnection();

/// Why ZQDBINST_Create failed; empty when it did not.
ZQERR::ErrorPtr ZQDBINST_GetLastError();
