#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ado/connection.h"
#include "platform/text.h"
#include "tests/support/certificates.h"
#include "tests/support/environment.h"
#include "tests/support/network.h"
#include "tests/support/tsql_server.h"

namespace platform::ado {
namespace {

std::wstring ConnectionString(const support::TsqlServer& server, const std::string& address, bool encrypt) {
    return L"Provider=SQLOLEDB;Data Source=" + DecodeUtf8(address) + L";Initial Catalog=" +
           DecodeUtf8(server.database) + L";User ID=" + DecodeUtf8(server.user) + L";Password=" +
           DecodeUtf8(server.password) + (encrypt ? L";Encrypt=yes" : L"");
}

/// "answered" when a session opens with the string and runs a batch, else "refused".
std::string Outcome(const std::wstring& connectionString) {
    try {
        Connection connection;
        // One address, so nothing is left to try after a failure.
        connection.Open(connectionString, [](const ComError&) { return true; });
        connection.Execute(L"SELECT 1");
        return "answered";
    } catch (const ComError&) {
        return "refused";
    }
}

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

/// Connects from several threads at once while another thread reads the environment, as the trace's opening lines
/// and the libraries do. Each kind of connect fails or works by its own settings only: encrypted while trusting
/// only a CA that did not sign the server's certificate it is refused, unencrypted it works, to a closed port it
/// is refused.
TEST(ClientConfiguration, StaysPutWhileThreadsConnectEachWithItsOwnSettings) {
    const support::TsqlServer& server = support::TsqlServer::FromEnvironment();
    const support::CertificateAuthority foreign;
    const support::ScopedEnv untrusted("SSL_CERT_FILE", foreign.RootCertificate());
    struct Kind {
        std::wstring connectionString;
        std::string outcome;
    };
    const Kind kinds[] = {
        {ConnectionString(server, server.address, true), "refused"},
        {ConnectionString(server, server.address, false), "answered"},
        {ConnectionString(server, server.Host() + "," + std::to_string(support::FreePort()), false), "refused"},
    };
    // One connect while this is the only thread: whatever a connect leaves in the environment is there now.
    ASSERT_EQ(Outcome(kinds[1].connectionString), "answered");
    const std::optional<std::string> configuration = Variable("FREETDSCONF");

    constexpr int kConnectors = 6;
    constexpr int kConnectsEach = 4;
    std::atomic<int> running = kConnectors;
    std::atomic<long> changes = 0;
    std::thread reader([&] {
        while (running.load() > 0) {
            if (Variable("FREETDSCONF") != configuration || Variable("SSL_CERT_FILE") != foreign.RootCertificate())
                ++changes;
        }
    });
    std::vector<std::vector<std::string>> seen(kConnectors);
    std::vector<std::thread> connectors;
    for (int i = 0; i < kConnectors; ++i) {
        connectors.emplace_back([&, i] {
            for (int n = 0; n < kConnectsEach; ++n)
                seen[i].push_back(Outcome(kinds[i % std::size(kinds)].connectionString));
            --running;
        });
    }
    for (std::thread& connector : connectors)
        connector.join();
    reader.join();

    EXPECT_EQ(changes.load(), 0);
    for (int i = 0; i < kConnectors; ++i) {
        EXPECT_EQ(seen[i], std::vector<std::string>(kConnectsEach, kinds[i % std::size(kinds)].outcome))
            << "kind " << i % std::size(kinds);
    }
}

}  // namespace
}  // namespace platform::ado
