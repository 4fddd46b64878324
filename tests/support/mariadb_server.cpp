/*
 * Runs a MariaDB server in a temporary folder, alone or as a node of a Galera cluster. The
 * constructor copies certificates, prepares the data folder, waits until the server is ready and
 * then creates the test database and its user. Stop kills the process but keeps folder and port,
 * so that Restart brings up the same data. GaleraCluster chooses its ports first and then builds
 * its nodes one after another.
 */
#include "tests/support/mariadb_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "server/db/connection_data.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "tests/support/network.h"

namespace support {
namespace {

constexpr int kStartAttempts = 5;

/// Nothing here has to survive a crash of the machine.
const std::vector<std::string> kFastSettings = {
    "--skip-log-bin",
    "--skip-name-resolve",
    "--innodb-buffer-pool-size=32M",
    "--innodb-log-file-size=16M",
    "--innodb-flush-log-at-trx-commit=0",
    "--innodb-doublewrite=0",
    "--character-set-server=utf8mb4",
    "--collation-server=utf8mb4_general_ci",
    "--max-connections=200",
    "--default-time-zone=+00:00",
};

// Makes an SQL string literal by putting a backslash before each quote and backslash: it's becomes
// 'it\'s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '\'';
}

}  // namespace

MariaDbServer::MariaDbServer(const MariaDbOptions& options, int port) : m_options(options) {
    // This comes before CreateData, which hands the folder to the user that the server runs as, so
    // the certificate files are in place by then.
    if (options.tls) {
        const Certificate own = CopyCertificate(options.tls->Issue(options.tlsName), m_dir);
        WriteFile(m_dir.Path("ca.crt"), ReadFile(options.tls->RootCertificate()));
        m_tlsSettings = {"--ssl-cert=" + own.certificate, "--ssl-key=" + own.key, "--ssl-ca=" + m_dir.Path("ca.crt")};
    }
    CreateData();
    for (int attempt = 1;; ++attempt) {
        // Another process can take a free port before the server binds it, so each retry draws a
        // new one, and the fifth failure throws. A port given by the caller is tried once, as no
        // other would do.
        m_port = port != 0 ? port : FreePort();
        if (TryStart())
            break;
        if (port != 0 || attempt == kStartAttempts)
            throw std::runtime_error("MariaDB did not start: " + Log());
    }
    // A joining node receives the database and the user from the cluster, where creating them
    // again would fail.
    if (options.joinsCluster)
        return;
    // The client connects to the mysql database, as kDatabase does not exist until the first
    // statement has run.
    Sql(std::string("CREATE DATABASE ") + kDatabase +
            ";"
            "CREATE USER " +
            kUser + "@'%' IDENTIFIED BY " + Quoted(kPassword) +
            ";"
            "GRANT ALL ON " +
            kDatabase + ".* TO " + kUser +
            "@'%';"
            "GRANT PROCESS ON *.* TO " +
            kUser + "@'%';",
        "mysql");
}

MariaDbServer& MariaDbServer::Shared() {
    // Started at the first call and kept until the program exits, so the tests that use it share
    // its data.
    static MariaDbServer server;
    return server;
}

std::string MariaDbServer::Address() const {
    return kHost + (':' + std::to_string(m_port));
}

ZQPAR::ParamsPtr MariaDbServer::ConnectionData() const {
    return ZQPAR::MakeParams({{ZQDBCON_DBTYPE, ZQDB::kDbTypeMySql},
                              {ZQDBCON_HOST, ZQSTD::Utf8ToWide(kHost).c_str()},
                              {ZQDBCON_PORT, m_port},
                              {ZQDBCON_DB, ZQSTD::Utf8ToWide(kDatabase).c_str()},
                              {ZQDBCON_LOGIN2, ZQSTD::Utf8ToWide(kUser).c_str()},
                              {ZQDBCON_PASSWORD, ZQSTD::Utf8ToWide(kPassword).c_str()},
                              {ZQDB_INSTALL_MODE, true}});
}

std::string MariaDbServer::Sql(const std::string& sql, const std::string& database) const {
    RunResult result = Run({.argv = {"mariadb", "--no-defaults", "--socket=" + Socket(), "-uroot", "--batch",
                                     "--skip-column-names", "--default-character-set=utf8mb4", database},
                            .input = sql});
    return ClientOutput(std::move(result), "mariadb");
}

void MariaDbServer::Stop() {
    if (m_process && m_process->IsRunning()) {
        // SIGKILL leaves no time for an orderly shutdown, so the next start recovers from what
        // lies in the data folder. The wait comes before any Restart, which needs the same folder
        // and port.
        m_process->Signal(SIGKILL);
        m_process->Wait();
    }
    m_process.reset();
}

void MariaDbServer::Restart() {
    if (!TryStart())
        throw std::runtime_error("MariaDB did not restart: " + Log());
}

void MariaDbServer::CreateData() {
    // The log has to exist before the first start, because TryStart opens it without O_CREAT.
    WriteFile(m_dir.Path("server.log"), "");
    std::filesystem::create_directories(m_dir.Path("data"));
    GiveToUnprivilegedUser(m_dir.Path());
    // The data folder of a joining node stays empty here; the state transfer from the cluster
    // fills it.
    if (m_options.joinsCluster)
        return;
    const RunResult result = Run({.argv = {"mariadb-install-db", "--no-defaults", "--datadir=" + m_dir.Path("data"),
                                           "--auth-root-authentication-method=normal", "--skip-test-db"},
                                  .unprivileged = true});
    if (result.status != 0)
        throw std::runtime_error("mariadb-install-db failed: " + result.out + result.err);
}

bool MariaDbServer::TryStart() {
    // The server lies outside an ordinary user's PATH.
    Command server{.argv = {"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + m_dir.Path("data"),
                            "--port=" + std::to_string(m_port), "--bind-address=" + std::string(kHost),
                            "--socket=" + m_dir.Path("socket"), "--pid-file=" + m_dir.Path("server.pid"),
                            "--log-error=" + m_dir.Path("server.log"), "--tmpdir=" + m_dir.Path()},
                   .unprivileged = true};
    // The server lets a later option override an earlier one, so the caller's settings come last
    // and win over the fast defaults.
    for (const std::vector<std::string>& list : {kFastSettings, m_tlsSettings, m_options.settings})
        server.argv.insert(server.argv.end(), list.begin(), list.end());
    const std::string log = m_dir.Path("server.log");
    // The log outlives a restart, so the search for the ready message starts behind the old text.
    // With 5000 bytes logged before, a message at byte 4000 belongs to an earlier run and does not
    // count.
    const size_t logged = ReadFile(log).size();
    m_process.emplace([&]() -> int {
        // O_APPEND keeps this output from overwriting what the server itself adds to the same file
        // through --log-error.
        const int output = open(log.c_str(), O_WRONLY | O_APPEND);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        Exec(server);
    });
    const auto isReady = [&] { return ReadFile(log).find("ready for connections", logged) != std::string::npos; };
    // The wait also ends when the process dies, so a failed start shows at once and not at the
    // time limit. That is why both conditions are asked again afterwards.
    return WaitUntil([&] { return isReady() || !m_process->IsRunning(); }, 120'000) && isReady() &&
           m_process->IsRunning();
}

GaleraCluster::GaleraCluster() {
    // The ports of all nodes are drawn before the first node is built, because the settings of
    // each list the group ports of all.
    for (int index = 0; index < kNodes; ++index) {
        for (auto* ports : {&m_ports, &m_groupPorts, &m_transferPorts, &m_incrementalPorts})
            ports->push_back(FreePort());
    }
    for (int index = 0; index < kNodes; ++index) {
        // Node 0 comes first and founds the cluster. Its constructor returns only once the server
        // is ready, so the next node finds a member to join.
        m_nodes.push_back(std::make_unique<MariaDbServer>(
            MariaDbOptions{.settings = NodeSettings(index), .joinsCluster = index != 0}, m_ports[index]));
    }
}

std::string GaleraCluster::Addresses() const {
    std::string addresses;
    // The comma goes before each entry but the first: ports 4001 and 4002 give
    // host:4001,host:4002.
    for (const int port : m_ports)
        addresses += (addresses.empty() ? "" : ",") + std::string(MariaDbServer::kHost) + ':' + std::to_string(port);
    return addresses;
}

std::vector<std::string> GaleraCluster::NodeSettings(int index) const {
    const std::string host = MariaDbServer::kHost;
    std::string members;
    for (const int port : m_groupPorts)
        members += (members.empty() ? "" : ",") + host + ':' + std::to_string(port);
    std::vector<std::string> settings = {
        "--wsrep-on=ON",
        "--wsrep-provider=/usr/lib/galera/libgalera_smm.so",
        "--wsrep-cluster-address=gcomm://" + members,
        "--wsrep-cluster-name=test",
        "--wsrep-node-name=node" + std::to_string(index),
        "--wsrep-provider-options=gmcast.listen_addr=tcp://" + host + ':' + std::to_string(m_groupPorts[index]) +
            ";ist.recv_addr=" + host + ':' + std::to_string(m_incrementalPorts[index]) + ";gcache.size=16M",
        "--wsrep-node-address=" + host + ':' + std::to_string(m_groupPorts[index]),
        "--wsrep-sst-receive-address=" + host + ':' + std::to_string(m_transferPorts[index]),
        "--wsrep-node-incoming-address=" + host + ':' + std::to_string(m_ports[index]),
        "--wsrep-sst-method=rsync",
        "--wsrep-sync-wait=7",
        "--binlog-format=ROW",
        "--default-storage-engine=InnoDB",
        "--innodb-autoinc-lock-mode=2",
    };
    // Only one node may found the cluster; another one with this option would form a cluster of
    // its own instead of joining.
    if (index == 0)
        settings.push_back("--wsrep-new-cluster");
    return settings;
}

}  // namespace support
