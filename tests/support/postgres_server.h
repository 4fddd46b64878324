#pragma once

#include <optional>
#include <string>
#include <vector>

#include "std/par/params.h"
#include "tests/support/certificates.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

struct PostgresOptions {
    /// Switches TLS on, with a certificate for "localhost" from this authority, which also vouches for clients.
    CertificateAuthority* tls = nullptr;

    /// Lines of pg_hba.conf, ahead of the one that admits SCRAM logins over loopback.
    std::vector<std::string> access = {};

    /// Further lines of postgresql.conf.
    std::vector<std::string> settings = {};
};

/// A real PostgreSQL server with a new cluster, on loopback and a free port. It runs until the object goes or the
/// thread that made it ends. Throws std::runtime_error with the server's log when it does not start.
class PostgresServer {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr const char* kDatabase = "testdb";

    /// A superuser. The password holds what a connection string must quote.
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret 'pass\\word";

    explicit PostgresServer(const PostgresOptions& options = {});
    ~PostgresServer() { Stop(); }

    /// One server with the default options for the whole test program. Ask for it first on the main thread.
    static PostgresServer& Shared();

    int Port() const { return m_port; }

    /// "host:port".
    std::string Address() const;

    /// The folder of the server's Unix socket, which serves as a host name.
    const std::string& SocketFolder() const { return m_dir.Path(); }

    /// New connection data for kUser and kDatabase. The params module must be started.
    ZQPAR::ParamsPtr ConnectionData() const;

    /// Runs `sql` through psql and returns its rows, a line each with '|' between the values and no last line
    /// end. Throws std::runtime_error when it fails.
    std::string Sql(const std::string& sql, const std::string& database = kDatabase) const;

    /// Ends every session at once, as a crash would.
    void Stop();

    /// Starts a stopped server again, with its data and its port.
    void Restart();

    std::string Log() const { return ReadFile(m_dir.Path("server.log")); }

private:
    void CreateCluster(const PostgresOptions& options);
    bool TryStart();

    TempDir m_dir;
    int m_port = 0;
    std::optional<Child> m_process;
};

}  // namespace support
