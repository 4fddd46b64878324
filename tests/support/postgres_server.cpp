/*
 * Runs a throwaway PostgreSQL server as an unprivileged child process, with its data, socket, log
 * and password file in one temporary folder. The constructor creates the cluster once, then tries
 * ports until the server reports that it is ready, and finally creates the test database through
 * Sql(). Stop() and TryStart() work on the same folder and port, which is what lets Restart() find
 * the old data.
 */
#include "tests/support/postgres_server.h"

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

// A port from FreePort() can be taken before the server binds it, so a failed start is repeated
// with another.
constexpr int kStartAttempts = 5;

/// Nothing here has to survive a crash of the machine.
constexpr const char* kFastSettings = R"(
fsync = off
synchronous_commit = off
full_page_writes = off
autovacuum = off
jit = off
shared_buffers = 16MB
dynamic_shared_memory_type = mmap
deadlock_timeout = 50ms
)";

/// Debian keeps the programs of each major version in a folder of its own, off the PATH.
std::string Program(const std::string& name) {
    // Versions are compared as numbers, so 16 beats 9, which would win as text. Folders without
    // the server program, such as those with client tools alone, do not count.
    int newest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
        if (Exists(entry.path() / "bin/postgres"))
            newest = std::max(newest, std::stoi(entry.path().filename()));
    }
    return "/usr/lib/postgresql/" + std::to_string(newest) + "/bin/" + name;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// The copies lie in the server's folder, so this must run before CreateCluster() hands that folder
// to the unprivileged user, who has to read the key.
std::string TlsSettings(CertificateAuthority& authority, const TempDir& dir) {
    const Certificate own = CopyCertificate(authority.Issue("localhost"), dir);
    WriteFile(dir.Path("ca.crt"), ReadFile(authority.RootCertificate()));
    return Lines({"ssl = on", "ssl_cert_file = '" + own.certificate + "'", "ssl_key_file = '" + own.key + "'",
                  "ssl_ca_file = '" + dir.Path("ca.crt") + "'"});
}

}  // namespace

PostgresServer::PostgresServer(const PostgresOptions& options) {
    CreateCluster(options);
    for (int attempt = 1;; ++attempt) {
        m_port = FreePort();
        if (TryStart())
            break;
        if (attempt == kStartAttempts)
            throw std::runtime_error("PostgreSQL did not start: " + Log());
    }
    // Connects to "postgres", which initdb creates, because kDatabase does not exist yet.
    Sql(std::string("CREATE DATABASE ") + kDatabase, "postgres");
}

PostgresServer& PostgresServer::Shared() {
    // Built by the first call, and the server ends with the thread that made it. A first call from
    // a short-lived thread would therefore take the server away from later users.
    static PostgresServer server;
    return server;
}

std::string PostgresServer::Address() const {
    // The parentheses make the first addition one of a char and a string; kHost + ':' would move
    // the pointer instead.
    return kHost + (':' + std::to_string(m_port));
}

ZQPAR::ParamsPtr PostgresServer::ConnectionData() const {
    return ZQPAR::MakeParams({{ZQDBCON_DBTYPE, ZQDB::kDbTypePostgres},
                              {ZQDBCON_HOST, ZQSTD::Utf8ToWide(kHost).c_str()},
                              {ZQDBCON_PORT, m_port},
                              {ZQDBCON_DB, ZQSTD::Utf8ToWide(kDatabase).c_str()},
                              {ZQDBCON_LOGIN2, ZQSTD::Utf8ToWide(kUser).c_str()},
                              {ZQDBCON_PASSWORD, ZQSTD::Utf8ToWide(kPassword).c_str()}});
}

// The folder given as host makes psql use the Unix socket, where CreateCluster() admits kUser
// without a password. -X ignores the user's psqlrc, and -A, -t and -q leave bare rows. Without
// ON_ERROR_STOP, psql would carry on after a failed statement and still exit with 0.
std::string PostgresServer::Sql(const std::string& sql, const std::string& database) const {
    RunResult result = Run({.argv = {Program("psql"), "-XAtq", "-v", "ON_ERROR_STOP=1", "-h", SocketFolder(), "-p",
                                     std::to_string(m_port), "-U", kUser, "-d", database},
                            .environment = {"PGCLIENTENCODING=UTF8"},
                            .input = sql});
    return ClientOutput(std::move(result), "psql");
}

void PostgresServer::Stop() {
    if (m_process && m_process->IsRunning()) {
        // SIGQUIT asks for an immediate shutdown, without a checkpoint, so the next start goes
        // through recovery. Waiting for the end frees the port and the data folder for Restart().
        m_process->Signal(SIGQUIT);
        m_process->Wait();
    }
    m_process.reset();
}

void PostgresServer::Restart() {
    if (!TryStart())
        throw std::runtime_error("PostgreSQL did not restart: " + Log());
}

// The order matters: initdb runs unprivileged, so the folder changes hands before it. The
// configuration is written after it, since initdb demands an empty data folder and writes these
// files itself, and the second handover covers what was written since. The log must exist early
// because TryStart() opens it without O_CREAT.
void PostgresServer::CreateCluster(const PostgresOptions& options) {
    const std::string tlsSettings = options.tls ? TlsSettings(*options.tls, m_dir) : "";
    WriteFile(m_dir.Path("password"), kPassword);
    WriteFile(m_dir.Path("server.log"), "");
    GiveToUnprivilegedUser(m_dir.Path());

    const RunResult result =
        Run({.argv = {Program("initdb"), "-D", m_dir.Path("data"), "-U", kUser, "--pwfile", m_dir.Path("password"),
                      "-A", "scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync", "--wal-segsize=1"},
             .unprivileged = true});
    if (result.status != 0)
        throw std::runtime_error("initdb failed: " + result.err);

    // Sql() comes in over the socket without a password, whatever the other lines demand.
    WriteFile(m_dir.Path("data/pg_hba.conf"), std::string("local all ") + kUser + " trust\n" + Lines(options.access) +
                                                  "host all all 127.0.0.1/32 scram-sha-256\n");
    // PostgreSQL takes the last value of a repeated setting, so a caller's "fsync = on" overrides
    // the "fsync = off" of kFastSettings.
    WriteFile(m_dir.Path("data/postgresql.conf"), kFastSettings + tlsSettings + Lines(options.settings));
    GiveToUnprivilegedUser(m_dir.Path());
}

bool PostgresServer::TryStart() {
    const Command server{.argv = {Program("postgres"), "-D", m_dir.Path("data"), "-h", kHost, "-p",
                                  std::to_string(m_port), "-k", SocketFolder()},
                         .unprivileged = true};
    const std::string log = m_dir.Path("server.log");
    m_process.emplace([&]() -> int {
        // Appending keeps the output of earlier attempts and of the time before a restart in
        // Log().
        const int output = open(log.c_str(), O_WRONLY | O_APPEND);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        Exec(server);
    });

    // The server states its progress in this file, under its process id.
    const auto isReady = [&] {
        const std::string state = ReadFile(m_dir.Path("data/postmaster.pid"));
        // The process id must match so that a file left by an earlier server does not pass for
        // this one. The line end keeps 123 from matching 1234.
        return state.starts_with(std::to_string(m_process->Pid()) + '\n') && state.find("\nready") != std::string::npos;
    };
    // The wait also ends when the process exits, for instance over a taken port, so readiness is
    // checked once more.
    return WaitUntil([&] { return isReady() || !m_process->IsRunning(); }) && isReady();
}

}  // namespace support
