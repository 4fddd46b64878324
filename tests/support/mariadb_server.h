#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "std/par/params.h"
#include "tests/support/certificates.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

struct MariaDbOptions {
    /// Switches TLS on, with a certificate for `tlsName` from this authority.
    CertificateAuthority* tls = nullptr;
    std::string tlsName = "localhost";

    /// Further options of the server, such as "--sql-mode=NO_BACKSLASH_ESCAPES".
    std::vector<std::string> settings = {};

    /// For a node of a cluster: its data come from the others, so no tables and no users are made here.
    bool joinsCluster = false;
};

/// A real MariaDB server with new data, on loopback and a free port. It runs until the object goes or the thread that
/// made it ends. Throws std::runtime_error with the server's log when it does not start.
class MariaDbServer {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr const char* kDatabase = "testdb";

    /// Has every right on kDatabase, and PROCESS. The password holds quotes and a backslash.
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret 'pass\\word";

    explicit MariaDbServer(const MariaDbOptions& options = {}, int port = 0);
    ~MariaDbServer() { Stop(); }

    /// One server with the default options for the whole test program. Ask for it first on the main thread.
    static MariaDbServer& Shared();

    int Port() const { return m_port; }

    /// "host:port".
    std::string Address() const;

    /// The server's Unix socket, on which its root logs in.
    std::string Socket() const { return m_dir.Path("socket"); }

    /// New connection data for kUser and kDatabase, as the storage hands them to the backend: without the tables of
    /// the product. The params module must be started.
    ZQPAR::ParamsPtr ConnectionData() const;

    /// Runs `sql` as the server's root through its socket and returns its rows, a line each with tabs between the
    /// values and no last line end. Throws std::runtime_error when it fails.
    std::string Sql(const std::string& sql, const std::string& database = kDatabase) const;

    /// Ends every session at once, as a crash would.
    void Stop();

    /// Starts a stopped server again, with its data and its port.
    void Restart();

    std::string Log() const { return ReadFile(m_dir.Path("server.log")); }

private:
    void CreateData();
    bool TryStart();

    TempDir m_dir;
    MariaDbOptions m_options;
    std::vector<std::string> m_tlsSettings;
    int m_port = 0;
    std::optional<Child> m_process;
};

/// Three MariaDB servers that form one Galera cluster on loopback: the first starts it, the others join from empty
/// folders. Each is a Galera node with its own ports, waits for the cluster before it reads, and says where clients
/// reach it.
class GaleraCluster {
public:
    static constexpr int kNodes = 3;

    GaleraCluster();

    MariaDbServer& Node(int index) { return *m_nodes[index]; }

    /// The connection data for kUser on one node.
    ZQPAR::ParamsPtr ConnectionData(int index) const { return m_nodes[index]->ConnectionData(); }

    /// "127.0.0.1:port" of every node, joined by ",", as the nodes report them.
    std::string Addresses() const;

private:
    std::vector<std::string> NodeSettings(int index) const;

    std::vector<int> m_ports, m_groupPorts, m_transferPorts, m_incrementalPorts;
    std::vector<std::unique_ptr<MariaDbServer>> m_nodes;
};

}  // namespace support
