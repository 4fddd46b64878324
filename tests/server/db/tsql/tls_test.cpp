#include "server/srvinst/server_flags.h"
#include "tests/server/db/tsql/fixture.h"
#include "tests/support/errors.h"

namespace ZQDBADO {
namespace {

/// The session's own word on its encryption, as the server sees it.
std::wstring Encryption(ZQDB::DbInnerConnection* connection) {
    return connection
        ->ExecuteQuery(L"SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID",
                       ZQDB::kRsDefault + 1)
        ->Fields()
        ->Item(0)
        ->GetWstring();
}

/// Only the test peer's CA is known here; an administrator's own server skips.
class TsqlTls : public TsqlBackend {
protected:
    void SetUp() override {
        if (support::TsqlServer::PeerDir().empty())
            GTEST_SKIP() << "DBEXEC_TDS_PEER_DIR names no peer whose CA to trust";
    }

    std::string PeerCa() const { return support::TsqlServer::PeerDir() + "/tls/ca.crt"; }
};

TEST_F(TsqlTls, EncryptsTheSessionWhenAskedAndTheCaIsTrusted) {
    const support::ScopedEnv trusted("SSL_CERT_FILE", PeerCa());
    EXPECT_EQ(Encryption(Connect()), L"FALSE");
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseEncryption", 1);
    EXPECT_EQ(Encryption(Connect()), L"TRUE");
}

TEST_F(TsqlTls, RefusesThePeersCertificateAgainstTheSystemStore) {
    const support::ScopedEnv system("SSL_CERT_FILE", std::nullopt);
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseEncryption", 1);
    EXPECT_ERROR(ZQDB::ERR_CANNOT_CONNECT, Connect());
}

}  // namespace
}  // namespace ZQDBADO
