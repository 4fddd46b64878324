/*
 * Checks when the backend's connections use TLS and which certificates they accept, with peers
 * that hold certificates issued by authorities made for the test. The AdoTls fixture turns
 * encryption on and points the trust store at its own authority before a test connects. What the
 * client did is read from the peer's log, where the first line carries the encryption setting and
 * a login leaves a line of its own. One test goes below the backend and opens an ADO connection
 * directly, to follow a host name through several addresses.
 */
#include <unistd.h>

#include "platform/ado/connection.h"
#include "server/db/ado/errors.h"
#include "tests/server/db/ado/fixture.h"
#include "tests/support/certificates.h"
#include "tests/support/connect_deadline.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using support::TdsPeer;
using testing::HasSubstr;

class AdoTls : public AdoBackend {
protected:
    // Set in the constructor, so that the flag is in place before a test body makes its factory or
    // connection.
    AdoTls() { ZQSRV::SaveServerFlag(L"ZQDBADO_UseEncryption", 1); }

    // Must be declared above m_trusted, whose value comes from it. OpenSSL reads SSL_CERT_FILE for
    // its trusted roots, so certificates of this authority are accepted while the fixture lives.
    support::CertificateAuthority m_authority;
    support::ScopedEnv m_trusted{"SSL_CERT_FILE", m_authority.RootCertificate()};
};

TEST_F(AdoTls, EncryptsTheSessionWithATrustedCertificateForTheHost) {
    // The peer is reached by its loopback address, so that address is the name the certificate has
    // to carry. The peer gets a pointer to the certificate, which therefore has to outlive it.
    const support::Certificate certificate = m_authority.Issue("127.0.0.1");
    const TdsPeer peer({.rules = Rules({Rule("^SELECT secret$", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                    "rows": [[7]]}])")}),
                        .tls = &certificate});
    const InnerPtr connection = ConnectTo(peer);
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT secret", kAllResults)->Fields()->Item(0)->GetInt(), 7);
    EXPECT_THAT(peer.LogLines().front(), HasSubstr(R"("encryption": 1)"));
}

TEST_F(AdoTls, RefusesAnUntrustedCertificateAWrongNameAndAServerWithoutTls) {
    // Each peer fails for one reason: the first has the right name from an authority outside the
    // trust store, the second a trusted issuer but another name, and the third offers no TLS at
    // all, which must not lead to an unencrypted session.
    support::CertificateAuthority stranger;
    const support::Certificate untrusted = stranger.Issue("127.0.0.1");
    const support::Certificate misnamed = m_authority.Issue("db.example.org");
    const TdsPeer untrustedPeer({.tls = &untrusted});
    const TdsPeer misnamedPeer({.tls = &misnamed});
    const TdsPeer plainPeer;
    for (const TdsPeer* peer : {&untrustedPeer, &misnamedPeer, &plainPeer}) {
        EXPECT_ERROR(ERR_CANNOT_CONNECT, CreateFactory(peer->ConnectionData())) << peer->Address();
        // It isn't enough that the connect fails: it has to fail before the login is sent, so no
        // log line may be of that kind.
        for (const std::string& line : peer->LogLines())
            EXPECT_THAT(line, testing::Not(HasSubstr(R"("kind": "login")"))) << "the password went out";
    }
}

/// The certificate is checked against the name, though each of the name's addresses has its turn, as the backend's
/// own look-up found them: the name server answers once and then falls silent, and the first address takes the
/// connection and never answers.
TEST_F(AdoTls, ChecksTheCertificateAgainstTheNameWhileConnectingToEachAddress) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    // Both certificates come from the trusted authority, so the name is all that can tell the two
    // outcomes apart.
    const support::Certificate named = m_authority.Issue(support::kTestName);
    const support::Certificate other = m_authority.Issue("other.example.com");
    const TdsPeer namedPeer({.tls = &named});
    const TdsPeer otherPeer({.tls = &other});
    const struct {
        const TdsPeer& peer;
        support::TurnEnd end;
    } cases[] = {{namedPeer, support::TurnEnd::kConnected}, {otherPeer, support::TurnEnd::kFailed}};
    for (const auto& [peer, end] : cases) {
        const auto connect = [](int port) {
            platform::ado::Connection connection;
            connection.SetConnectionTimeout(2);
            // The host name goes in as text, and the certificate is checked against it whichever
            // address is being tried. The last argument is the rule that says which login failures
            // end the connect without trying further addresses.
            connection.Open(
                L"Provider=SQLOLEDB.1;Encrypt=yes;Data Source=db.example.com," + std::to_wstring(port) + L";User ID=a",
                ZQDBADO::IsFinalLoginFailure);
        };
        EXPECT_EQ(
            support::EndOfConnectPastASilentFirstAddress(peer.Port(), support::kResolverSettings[0], 0, 0, connect),
            end);
    }
}

// Built on AdoBackend, so the encryption flag and the trusted root that AdoTls sets up play no
// part here. The peer offers TLS all the same, and the log shows 0 where the encrypted session
// shows 1.
TEST_F(AdoBackend, EncryptsTheLoginAloneWhenTheServerOffersTlsAndNoneIsAsked) {
    support::CertificateAuthority authority;
    const support::Certificate certificate = authority.Issue("127.0.0.1");
    const TdsPeer peer({.rules = Rules({Rule("^SELECT plain$", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                   "rows": [[3]]}])")}),
                        .tls = &certificate});
    const InnerPtr connection = ConnectTo(peer);
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT plain", kAllResults)->Fields()->Item(0)->GetInt(), 3);
    EXPECT_THAT(peer.LogLines().front(), HasSubstr(R"("encryption": 0)"));
}

}  // namespace
}  // namespace ZQDBADO
