/*
 * Checks how TLS options become a PostgreSQL connection, against servers whose certificates come
 * from an authority made for the test. Options are laid over the server's own connection data, a
 * factory is built from the result, and the session is asked which TLS version it got; a failed
 * connect is reported as kRefused. One test covers verification of the server, the other login by
 * client certificate, where the connection string is compared too.
 */
#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/postgres_server.h"

namespace ZQDBPOSTGRES {
namespace {

using support::PostgresServer;
using Options = std::initializer_list<ZQPAR::param_entry_t>;

constexpr const wchar_t* kCa = ZQSRV_POSTGRES_OPT_SSL_CA;
constexpr const wchar_t* kVerify = ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN;
constexpr const wchar_t* kRefused = L"refused";

class PostgresTls : public suite::Connected {
protected:
    static ZQPAR::ParamsPtr Data(const PostgresServer& server, Options options) {
        const ZQPAR::ParamsPtr data = server.ConnectionData();
        data->CopyFrom(ZQPAR::MakeParams(options));
        return data;
    }

    /// The version of TLS in use, or kRefused.
    std::wstring Try(const PostgresServer& server, Options options) const {
        suite::InnerPtr connection;
        // A code of 0 means that the connect succeeded. Any error but ERR_CONNECTION_BROKEN fails
        // the test, even though the caller still sees kRefused.
        if (const int code = support::CodeOf([&] { connection = Connect(CreateFactory(Data(server, options))); })) {
            EXPECT_EQ(code, ZQDB::ERR_CONNECTION_BROKEN);
            return kRefused;
        }
        return Select(connection, L"version FROM pg_stat_ssl WHERE pid = pg_backend_pid()")->GetWstring();
    }

    // libpq looks for certificates and keys under the home directory by default, so files of the
    // user who runs the tests could change the outcome.
    support::ScopedEnv m_noUserFiles{"HOME", m_profile.Path()};
    support::CertificateAuthority m_authority;
    std::wstring m_root = ZQSTD::Utf8ToWide(m_authority.RootCertificate());
};

TEST_F(PostgresTls, VerifiesTheServerAsFarAsAsked) {
    const PostgresServer server({.tls = &m_authority});
    const wchar_t* root = m_root.c_str();
    const support::CertificateAuthority stranger;
    const std::wstring wrongRoot = ZQSTD::Utf8ToWide(stranger.RootCertificate());

    EXPECT_EQ(Try(server, {{kCa, root}, {kVerify, true}, {ZQDBCON_HOST, L"localhost"}}), L"TLSv1.3");
    EXPECT_EQ(Try(server, {{kCa, root}, {kVerify, true}}), kRefused) << "the certificate names another host";
    EXPECT_EQ(Try(server, {{kCa, root}, {ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX, L"TLSv1.2"}}), L"TLSv1.2");
    EXPECT_EQ(Try(server, {{kCa, wrongRoot.c_str()}}), kRefused);
    EXPECT_EQ(Try(server, {{kVerify, true}, {ZQDBCON_HOST, L"localhost"}}), kRefused) << "nothing to verify against";
    // With no CA given the upper limit is not applied either, so the session gets 1.3 and not 1.2.
    EXPECT_EQ(Try(server, {{ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX, L"TLSv1.2"}}), L"TLSv1.3") << "no CA, no options";
    EXPECT_EQ(Try(PostgresServer::Shared(), {{kCa, L""}}), kRefused) << "that server has no TLS";
}

TEST_F(PostgresTls, LogsInWithAnEncryptedClientKeyAndKeepsItsPassPhraseSecret) {
    // The cert method matches the certificate's common name with the database user, which is why
    // the client certificate below is issued to kUser.
    const PostgresServer server({.tls = &m_authority, .access = {"hostssl all all 127.0.0.1/32 cert"}});
    const support::Certificate client = m_authority.Issue(PostgresServer::kUser, "open 'sesame");
    const std::wstring certificate = ZQSTD::Utf8ToWide(client.certificate);
    const std::wstring key = ZQSTD::Utf8ToWide(client.key);
    const ZQPAR::ParamsPtr data = Data(server, {{kCa, m_root.c_str()},
                                                {ZQSRV_POSTGRES_OPT_SSL_CERT, certificate.c_str()},
                                                {ZQSRV_POSTGRES_OPT_SSL_KEY, key.c_str()},
                                                {ZQSRV_POSTGRES_OPT_TLS_PASPHRASE, L"open 'sesame"},
                                                {ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN, L"TLSv1.3"}});
    // The expected string carries the key but no entry for its pass phrase.
    EXPECT_EQ(CreateFactory(data)->GetConnectionString(),
              ZQSTD::Format(L"host='127.0.0.1' port='%d' dbname='testdb' user='tester' connect_timeout='30' "
                            L"application_name='Talvoren Sentrel' sslrootcert='%ls' sslmode='require' sslcert='%ls' "
                            L"sslkey='%ls' ssl_min_protocol_version='TLSv1.3' ",
                            server.Port(), m_root, certificate, key));

    data->ReplaceValue(ZQSRV_POSTGRES_OPT_TLS_PASPHRASE, ZQPAR::MakeStringValue(L"wrong"));
    // A wrong pass phrase already fails while the factory is built, before any connect.
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, CreateFactory(data));
    EXPECT_EQ(Try(server, {{kCa, m_root.c_str()}}), kRefused);
}

}  // namespace
}  // namespace ZQDBPOSTGRES
