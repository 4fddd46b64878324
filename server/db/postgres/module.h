/*
 * Declares the module name and the backend object shared by the Postgres code.
 */
#pragma once

#include "server/db/backend/module.h"

namespace ZQDBPOSTGRES {

inline constexpr const wchar_t* kModule = L"ZQDBPOSTGRES";

extern constinit ZQDB::BackendModule g_backend;

}  // namespace ZQDBPOSTGRES
