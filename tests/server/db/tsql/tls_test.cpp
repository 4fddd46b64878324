/*
 * Checks that the ZQDBADO_UseEncryption flag turns encryption on and that an encrypted connect
 * needs a trusted CA. The server itself reports on the session that asks, both for the backend in
 * this process and for the built tool. SSL_CERT_FILE names the CA, set here through ScopedEnv and
 * for the tool through SetVariable.
 */
#include "server/srvinst/server_flags.h"
#include "std/conv/conv.h"
#include "tests/apps/dbexec/tool.h"
#include "tests/server/db/tsql/fixture.h"

namespace ZQDBADO {
namespace {

/// The server's word on the encryption of the session that asks.
constexpr const char* kAskEncryption = "SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID";

std::wstring Encryption(ZQDB::DbInnerConnection* connection) {
    return connection->ExecuteQuery(ZQSTD::Utf8ToWide(kAskEncryption), ZQDB::kRsDefault + 1)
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

    // Names a real path only when a peer directory is set, which SetUp ensures by skipping the
    // test otherwise.
    std::string PeerCa() const { return support::TsqlServer::PeerDir() + "/tls/ca.crt"; }
};

TEST_F(TsqlTls, EncryptsTheSessionWhenAskedAndTheCaIsTrusted) {
    const support::ScopedEnv trusted("SSL_CERT_FILE", PeerCa());
    // Connect() builds a new factory each time, so the flag saved between the two calls counts for
    // the second connection.
    EXPECT_EQ(Encryption(Connect()), L"FALSE");
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseEncryption", 1);
    EXPECT_EQ(Encryption(Connect()), L"TRUE");
}

TEST_F(TsqlTls, TheToolEncryptsWithTheFlagOnlyForATrustedCa) {
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseEncryption", 1);
    const support::ScopedEnv system("SSL_CERT_FILE", std::nullopt);
    support::Tool untrusting(ToolLogin());
    untrusting.SetVariable("ZQVT_UNIT_TEST=1");  // No pauses between further attempts.
    EXPECT_THAT(untrusting.Query(kAskEncryption), support::FailedWith("1966 ('Cannot connect the DB server"));
    // The refused connect must leave no result behind, not even an unencrypted "FALSE".
    EXPECT_EQ(untrusting.ResultCount(), 0);

    support::Tool trusting(ToolLogin());
    trusting.SetVariable("SSL_CERT_FILE=" + PeerCa());
    EXPECT_THAT(trusting.Query(kAskEncryption), support::Succeeded());
    EXPECT_EQ(trusting.Values(), support::Texts{"TRUE"});
}

}  // namespace
}  // namespace ZQDBADO
