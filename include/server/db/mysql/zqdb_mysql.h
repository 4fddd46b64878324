#pragma once

#include "server/db/backend.h"
#include "std/err/error.h"

namespace ZQPAR {
class Params;
}

/// Counted start and stop of the MySQL and MariaDB backend. The first start starts the client library; the last
/// stop waits until the backend's connections, recordsets and statements are gone, then ends it.
void ZQDBMYSQL_Init();
void ZQDBMYSQL_Deinit();

/// Makes the changes of the process environment that the backend's init would make: removes the variables of its
/// client library that would choose another server than the connection data (BackendModule::clientLibraryVariables).
/// The init makes them again, and changes nothing then. REQUIRES: the process has one thread.
void ZQDBMYSQL_PrepareEnvironment();

/// Chooses the server, or a node of its Galera cluster, and connects once to prove the connection data and the
/// versions of client and server. Hands back a factory or an error, and never throws. `ppError` may be null.
void ZQDBMYSQL_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                             ZQERR::Error** ppError);
