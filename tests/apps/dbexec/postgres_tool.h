#pragma once

#include "tests/apps/dbexec/tool.h"
#include "tests/support/postgres_server.h"

namespace support {

/// The options that name the shared server and its database, without a login.
inline Texts PostgresDatabase() {
    return {"-s", PostgresServer::Shared().Address(), "-t", "POSTGRES", "-d", PostgresServer::kDatabase};
}

inline Texts PostgresLogin() {
    return {"-u", PostgresServer::kUser, "-p", PostgresServer::kPassword};
}

}  // namespace support
