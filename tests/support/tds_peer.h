#pragma once

#include <optional>
#include <string>
#include <vector>

#include "std/par/params.h"
#include "tests/support/certificates.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

struct TdsPeerOptions {
    /// A JSON list of rules, each {"match": regex, "reply": [items], "times": n}; see tds_peer.py.
    std::string rules = "[]";

    /// Further members of the scenario object, as JSON text without the braces, such as R"("silent": true)".
    std::string extra = {};

    /// Offers TLS with this certificate.
    const Certificate* tls = nullptr;
};

/// A scripted TDS 7.4 server of our own on loopback and a free port, which records what it receives. It runs until
/// the object goes. Throws std::runtime_error when it does not start.
class TdsPeer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret;'pass\"word";
    static constexpr const char* kDatabase = "testdb";

    explicit TdsPeer(const TdsPeerOptions& options = {});

    int Port() const { return m_port; }

    /// "127.0.0.1,port", as SQL Server names a server.
    std::string Address() const;

    /// New connection data for kUser and kDatabase. The params module must be started.
    ZQPAR::ParamsPtr ConnectionData() const;

    /// The texts of the batches received so far, of all sessions, in their order.
    std::vector<std::string> Batches() const;

    /// The log's lines: one JSON object for each PRELOGIN, LOGIN7, batch and attention.
    std::vector<std::string> LogLines() const;

    /// Ends the server and every session at once.
    void Stop();

private:
    TempDir m_dir;
    int m_port = 0;
    std::optional<Child> m_process;
};

/// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace support
