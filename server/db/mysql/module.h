/*
 * Declares the trace name and backend record the MySQL sources share.
 */
#pragma once

#include "server/db/backend/module.h"

namespace ZQDBMYSQL {

inline constexpr const wchar_t* kModule = L"ZQDBMYSQL";

extern constinit ZQDB::BackendModule g_backend;

}  // namespace ZQDBMYSQL
