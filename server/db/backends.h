#pragma once

#include <string_view>

#include "server/db/backend.h"
#include "std/err/error.h"

namespace ZQPAR {
class Params;
}

namespace ZQDB {

/// The entry points of a backend.
struct Backend {
    std::wstring_view m_dbType;

    /// A counted pair, called around the life of each storage.
    void (*m_pInitializer)();
    void (*m_pDeinitializer)();

    uint64_t (*m_pGetModuleBuildNumber)();

    /// Hands back a factory or an error, and never throws.
    void (*m_pCreateFactory)(ZQPAR::Params* pParams, DbInnerConnectionFactory** ppFactory, ZQERR::Error** ppError);
};

/// Makes every backend's changes of the process environment (ZQDBPOSTGRES_PrepareEnvironment and the others), for a
/// program that learns only later which backend it runs. The backends' inits would make them while other threads,
/// such as the console watcher, may read the environment. REQUIRES: the process has one thread.
void PrepareEnvironment();

/// Case matters. An unknown type raises ZQSTD 1198.
Backend FindBackend(std::wstring_view dbType);

}  // namespace ZQDB
