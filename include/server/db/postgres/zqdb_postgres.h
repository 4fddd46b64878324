#pragma once

#include "server/db/backend.h"
#include "std/err/error.h"

namespace ZQPAR {
class Params;
}

/// Counted start and stop of the PostgreSQL backend. The last stop waits until its connections, recordsets and
/// statements are gone.
void ZQDBPOSTGRES_Init();
void ZQDBPOSTGRES_Deinit();

/// Makes the changes of the process environment that the backend's init would make: removes the variables of its
/// client library that would choose another server than the connection data (BackendModule::clientLibraryVariables).
/// The init makes them again, and changes nothing then. REQUIRES: the process has one thread.
void ZQDBPOSTGRES_PrepareEnvironment();

/// Connects once to prove the connection data and that the server is version 11 or later. Hands back a factory or an
/// error, and never throws. `ppError` may be null.
void ZQDBPOSTGRES_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                                ZQERR::Error** ppError);
