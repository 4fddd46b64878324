#pragma once

#include "std/base/module.h"

namespace ZQDB {

/// Counts the pooled connection objects and statement wrappers, which ZQDB_Deinit waits for.
ZQSTD::ModuleCounter& LiveObjects();

/// Set when the database has been given up or found corrupt; no connection is recreated after that. The first
/// ZQDB_Init clears it.
void SetDatabaseFailed();
bool HasDatabaseFailed();

}  // namespace ZQDB
