/*
 * Connects to MariaDB servers with different TLS options and checks whether the connection is
 * refused and, if not, which cipher it uses. Servers and client certificates are issued by the
 * fixture's own authority, whose root certificate is passed as the CA option. Options given to Try
 * are laid over the server's ordinary connection data, so each case states only what it changes.
 */
#include <unistd.h>

#include "server/db/backend/factory.h"
#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/trace_capture.h"

namespace ZQDBMYSQL {
namespace {

using support::MariaDbServer;
using Options = std::initializer_list<ZQPAR::param_entry_t>;

constexpr const wchar_t* kCa = ZQSRV_MYSQL_OPT_SSL_CA;
constexpr const wchar_t* kVerify = ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT;
constexpr const wchar_t* kRefused = L"refused";

class MariaDbTls : public suite::Connected {
protected:
    /// The cipher in use, "" without TLS, or kRefused.
    std::wstring Try(const MariaDbServer& server, Options options) const {
        const ZQPAR::ParamsPtr data = server.ConnectionData();
        // Copied last, so that an option such as the host replaces the server's own value.
        data->CopyFrom(ZQPAR::MakeParams(options));
        suite::InnerPtr connection;
        // CodeOf gives 0 when nothing was thrown, and only then is the connection set and usable
        // below.
        if (const int code = support::CodeOf([&] { connection = Connect(CreateFactory(data)); })) {
            EXPECT_EQ(code, ZQDB::ERR_CANNOT_CONNECT);
            return kRefused;
        }
        return Select(connection,
                      L"VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                      L"WHERE VARIABLE_NAME = 'Ssl_cipher'")
            ->GetWstring();
    }

    support::CertificateAuthority m_authority;
    // Initialised from m_authority, so it has to stay declared after it. Tests hand out pointers
    // into this string, which lives as long as the fixture.
    std::wstring m_root = ZQSTD::Utf8ToWide(m_authority.RootCertificate());
};

TEST_F(MariaDbTls, VerifiesTheServerAsFarAsAsked) {
    const MariaDbServer server({.tls = &m_authority});
    const wchar_t* root = m_root.c_str();
    // A second authority that signed nothing here: its root is well formed but does not vouch for
    // the server.
    const support::CertificateAuthority stranger;
    const std::wstring wrongRoot = ZQSTD::Utf8ToWide(stranger.RootCertificate());

    EXPECT_NE(Try(server, {{kCa, root}, {kVerify, true}, {ZQDBCON_HOST, L"localhost"}}), kRefused);
    // Without the verify option the host name is not compared, so the default host passes here and
    // is refused in the next case. The chain is still checked, as the wrong root below shows.
    EXPECT_NE(Try(server, {{kCa, root}}), kRefused);
    EXPECT_EQ(Try(server, {{kCa, root}, {kVerify, true}}), kRefused) << "the certificate names another host";
    EXPECT_EQ(Try(server, {{kCa, wrongRoot.c_str()}}), kRefused);
    // The key path does not exist, yet the connection succeeds without a cipher: with no CA the
    // key is not even opened.
    EXPECT_EQ(Try(server, {{ZQSRV_MYSQL_OPT_SSL_KEY, L"/nonexistent"}}), L"") << "no CA, no TLS";
    // Asking for TLS must not fall back to plain text when the server offers none.
    EXPECT_EQ(Try(MariaDbServer::Shared(), {{kCa, root}}), kRefused) << "that server has no TLS";
}

/// The certificate is checked against the name, though the library is given the name's addresses one at a time, as
/// the backend's own look-up found them: the name server answers once and then falls silent, and the first address
/// takes the connection and never answers.
TEST_F(MariaDbTls, ChecksTheCertificateAgainstTheNameWhileConnectingToEachAddress) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    // Both servers have certificates from the same authority, so only the name in the certificate
    // can make their outcomes differ.
    const MariaDbServer named({.tls = &m_authority, .tlsName = support::kTestName});
    const MariaDbServer other({.tls = &m_authority, .tlsName = "other.example.com"});
    const struct {
        const MariaDbServer& server;
        support::TurnEnd end;
    } cases[] = {{named, support::TurnEnd::kConnected}, {other, support::TurnEnd::kFailed}};
    for (const auto& [server, end] : cases) {
        // Connects by name but to the port of the server under test. CreateFactory alone is
        // enough, as it already opens a connection and throws when that is refused.
        const auto connect = [&](int port) {
            const ZQPAR::ParamsPtr data = server.ConnectionData();
            data->CopyFrom(ZQPAR::MakeParams(
                {{kCa, m_root.c_str()}, {kVerify, true}, {ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
            CreateFactory(data);
        };
        EXPECT_EQ(support::EndOfConnectPastASilentFirstAddress(server.Port(), support::kResolverSettings[0], 0,
                                                               ZQDB::ConnectTimeoutSeconds() * 500, connect),
                  end);
    }
}

TEST_F(MariaDbTls, LogsInWithAnEncryptedClientKeyAndKeepsItsPassPhraseSecret) {
    const MariaDbServer server({.tls = &m_authority});
    server.Sql(
        "CREATE USER keyed@'%' REQUIRE X509; GRANT ALL ON testdb.* TO keyed@'%'; GRANT PROCESS ON *.* TO keyed@'%'");
    const support::Certificate client = m_authority.Issue("keyed", "open 'sesame");
    // Kept in named variables because the list below holds pointers into them.
    const std::wstring certificate = ZQSTD::Utf8ToWide(client.certificate);
    const std::wstring key = ZQSTD::Utf8ToWide(client.key);
    const Options keyed = {{ZQDBCON_LOGIN2, L"keyed"},
                           {kCa, m_root.c_str()},
                           {ZQSRV_MYSQL_OPT_SSL_CERT, certificate.c_str()},
                           {ZQSRV_MYSQL_OPT_SSL_KEY, key.c_str()}};

    // Starts before the pass phrase is set, so that the whole login falls within the capture.
    const support::TraceCapture trace;
    ZQPAR::ParamsPtr data = server.ConnectionData();
    data->DeleteValue(ZQDBCON_PASSWORD, false);
    data->CopyFrom(ZQPAR::MakeParams(keyed));
    data->ReplaceValue(ZQSRV_MARIADB_OPT_TLS_PASPHRASE, ZQPAR::MakeStringValue(L"open 'sesame"));
    const suite::InnerPtr connection = Connect(CreateFactory(data));
    EXPECT_EQ(Select(connection, L"CURRENT_USER()")->GetWstring(), L"keyed@%");
    // Only the part after the quote is searched for, so the pass phrase is found even if the quote
    // was written in an escaped form.
    EXPECT_FALSE(trace.Contains("sesame"));

    data->ReplaceValue(ZQSRV_MARIADB_OPT_TLS_PASPHRASE, ZQPAR::MakeStringValue(L"wrong"));
    EXPECT_TRUE(support::ErrorOf([&] { CreateFactory(data); }));
    // The certificate stays in the data while its key goes, so this refusal is due to the missing
    // key and not to a pass phrase.
    data->DeleteValue(ZQSRV_MARIADB_OPT_TLS_PASPHRASE, false);
    data->DeleteValue(ZQSRV_MYSQL_OPT_SSL_KEY, false);
    EXPECT_TRUE(support::ErrorOf([&] { CreateFactory(data); })) << "no login without the key";
}

}  // namespace
}  // namespace ZQDBMYSQL
