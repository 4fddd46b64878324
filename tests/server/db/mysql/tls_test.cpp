#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/mariadb_server.h"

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
        data->CopyFrom(ZQPAR::MakeParams(options));
        suite::InnerPtr connection;
        if (const int code = support::CodeOf([&] { connection = Connect(CreateFactory(data)); })) {
            EXPECT_EQ(code, ZQDB::ErrCannotConnect);
            return kRefused;
        }
        return Select(connection,
                      L"VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                      L"WHERE VARIABLE_NAME = 'Ssl_cipher'")
            ->GetWstring();
    }

    support::CertificateAuthority m_authority;
    std::wstring m_root = ZQSTD::Utf8ToWide(m_authority.RootCertificate());
};

TEST_F(MariaDbTls, VerifiesTheServerAsFarAsAsked) {
    const MariaDbServer server({.tls = &m_authority});
    const wchar_t* root = m_root.c_str();
    const support::CertificateAuthority stranger;
    const std::wstring wrongRoot = ZQSTD::Utf8ToWide(stranger.RootCertificate());

    EXPECT_NE(Try(server, {{kCa, root}, {kVerify, true}, {ZQDBCON_HOST, L"localhost"}}), kRefused);
    EXPECT_NE(Try(server, {{kCa, root}}), kRefused);
    EXPECT_EQ(Try(server, {{kCa, root}, {kVerify, true}}), kRefused) << "the certificate names another host";
    EXPECT_EQ(Try(server, {{kCa, wrongRoot.c_str()}}), kRefused);
    EXPECT_EQ(Try(server, {{ZQSRV_MYSQL_OPT_SSL_KEY, L"/nonexistent"}}), L"") << "no CA, no TLS";
    EXPECT_EQ(Try(MariaDbServer::Shared(), {{kCa, root}}), kRefused) << "that server has no TLS";
}

}  // namespace
}  // namespace ZQDBMYSQL
