#pragma once

#include "server/db/backend.h"
#include "std/err/error.h"
#include "std/par/params.h"

// The SQL Server backend's entry points.

/// A counted pair. The last Deinit waits until the backend's connections, recordsets and statements are gone.
void ZQDBMSSQL_Init();
void ZQDBMSSQL_Deinit();

/// Makes the changes of the process environment that the backend's init would make: removes the variables of its
/// client library that would choose another server than the connection data (BackendModule::clientLibraryVariables),
/// and points FREETDSCONF at the layer's own file (platform::ado::PrepareClientConfiguration), when it can be made. The
/// init makes them again, and changes nothing then. REQUIRES: the process has one thread.
void ZQDBMSSQL_PrepareEnvironment();

/// Hands out a factory, or an error through `ppError`; never throws.
void ZQDBMSSQL_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                             ZQERR::Error** ppError);
