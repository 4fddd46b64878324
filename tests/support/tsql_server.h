#pragma once

#include <string>

#include "std/par/params.h"

namespace support {

/// A T-SQL server that nobody here wrote, named by the environment as
/// DBEXEC_TDS_SERVER="host,port database user password": the test peer that the test scripts start, or an
/// administrator's own SQL Server. Tests that need one carry the CTest label "tsql" and run only when it is set.
struct TsqlServer {
    std::string address;  ///< "host,port", as SQL Server names a server.
    std::string database;
    std::string user;
    std::string password;

    /// The server of DBEXEC_TDS_SERVER. Throws std::runtime_error when the variable is unset or malformed. The
    /// program takes the variable out of its environment as it starts, so no traced environment shows the password.
    static const TsqlServer& FromEnvironment();

    /// DBEXEC_TDS_PEER_DIR: the folder of the test peer when the scripts started it (its log, its CA in
    /// tls/ca.crt, its PostgreSQL side in ports), else empty: a case that needs the peer's insides then skips.
    static std::string PeerDir();

    std::string Host() const;
    int Port() const;

    /// New connection data for this server, login and database. The params module must be started.
    ZQPAR::ParamsPtr ConnectionData() const;
};

}  // namespace support
