#pragma once

#include "server/db/backend.h"
#include "std/err/error.h"
#include "std/par/params.h"

// The SQL Server backend's entry points.

/// A counted pair. The last Deinit waits until the backend's connections, recordsets and statements are gone.
void ZQDBMSSQL_Init();
void ZQDBMSSQL_Deinit();

/// Hands out a factory, or an error through `ppError`; never throws.
void ZQDBMSSQL_CreateFactory(ZQPAR::Params* pParams, ZQDB::DbInnerConnectionFactory** ppFactory,
                             ZQERR::Error** ppError);
