#include <openssl/evp.h>

#include <string>
#include <vector>

#include "server/db/connection_data.h"
#include "server/srvinst/server_flags.h"
#include "std/conv/conv.h"
#include "tests/apps/dbexec/tool.h"
#include "tests/support/certificates.h"
#include "tests/support/environment.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/plain_peer.h"

namespace support {
namespace {

using Protocol = PlainPeer::Protocol;
using testing::IsEmpty;

constexpr const char* kUser = "tls_login_Qx";
constexpr const char* kPassword = "Pw-s3cret!";

std::string Sha1(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return {reinterpret_cast<const char*>(digest), length};
}

std::string Utf16(std::string_view ascii) {
    std::string wide;
    for (const char c : ascii)
        wide += {c, '\0'};
    return wide;
}

/// The forms in which the login's user name and password travel on the three wires, named, that `received` holds.
std::vector<std::string> LoginFormsIn(const std::string& received) {
    const std::string stage = Sha1(kPassword);
    const std::string mix = Sha1(std::string(PlainPeer::kMySqlSeed) + Sha1(stage));
    std::string scramble;
    for (size_t i = 0; i < stage.size(); ++i)
        scramble += static_cast<char>(stage[i] ^ mix[i]);
    std::string tdsPassword;
    for (const char c : Utf16(kPassword)) {
        const auto byte = static_cast<unsigned char>(c);
        tdsPassword += static_cast<char>(((byte << 4) | (byte >> 4)) ^ 0xA5);
    }
    const std::pair<const char*, std::string> forms[] = {
        {"the user name", kUser},
        {"the user name in UTF-16", Utf16(kUser)},
        {"the password", kPassword},
        {"the password in UTF-16", Utf16(kPassword)},
        {"the password as a TDS login hides it", tdsPassword},
        {"the password's scramble", scramble},
    };
    std::vector<std::string> found;
    for (const auto& [name, bytes] : forms) {
        if (received.find(bytes) != std::string::npos)
            found.push_back(name);
    }
    return found;
}

struct Server {
    Protocol protocol;
    const char* type;
    char separator;
};

constexpr Server kMySql{Protocol::kMySql, "MYSQL", ':'};
constexpr Server kMySqlOld{Protocol::kMySqlOld, "MYSQL", ':'};
constexpr Server kPostgres{Protocol::kPostgres, "POSTGRES", ':'};
constexpr Server kSqlServer{Protocol::kTds, "MSSQLSRV", ','};

/// One run of the built program against a new peer of `server`'s kind, on a profile whose server flags are `flags`
/// (a text or the number 1 each); what the run did and what the peer received.
struct Attempt {
    RunResult run;
    std::string received;
};

Attempt LogIn(const Server& server, const std::vector<std::pair<const wchar_t*, std::wstring>>& flags,
              const std::string& variable = {}) {
    const FreshProfile profile;
    for (const auto& [name, value] : flags) {
        if (value == L"1")
            ZQSRV::SaveServerFlag(name, 1);
        else
            ZQSRV::OpenServerFlags(name)->SaveFlag(name, value.c_str());
    }
    const PlainPeer peer(server.protocol);
    Tool tool({"-s", "127.0.0.1" + std::string(1, server.separator) + std::to_string(peer.Port()), "-t", server.type,
               "-d", "testdb", "-u", kUser, "-p", kPassword});
    tool.SetVariable("ZQVT_UNIT_TEST=1");  // One attempt, without pauses.
    if (!variable.empty())
        tool.SetVariable(variable);
    Attempt attempt{tool.Execute("SELECT 1"), {}};
    attempt.received = peer.Received();
    return attempt;
}

/// Each server offers no TLS, and once the login has begun asks for the password itself, in the clear.
TEST(RequiredTls, LetsNothingOfTheLoginOutToAServerThatOffersNone) {
    const CertificateAuthority authority;
    const std::wstring root = ZQSTD::Utf8ToWide(authority.RootCertificate());
    const std::pair<const wchar_t*, std::wstring> mysqlCa{ZQSRV_MYSQL_OPT_SSL_CA, root};
    const std::pair<const wchar_t*, std::wstring> mysqlVerify{ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT, L"1"};
    const std::string mysqlLine = "TLS is required, and the server offers none";
    const std::string postgresLine = "server does not support SSL, but SSL was required";
    const struct {
        const Server& server;
        std::vector<std::pair<const wchar_t*, std::wstring>> flags;
        std::string variable;
        std::string line;
    } cases[] = {
        {kMySql, {mysqlCa}, "", mysqlLine},
        {kMySql, {mysqlCa, mysqlVerify}, "", mysqlLine},
        {kMySqlOld, {mysqlCa}, "", mysqlLine},
        {kMySqlOld, {mysqlCa, mysqlVerify}, "", mysqlLine},
        {kPostgres, {{ZQSRV_POSTGRES_OPT_SSL_CA, root}}, "", postgresLine},
        {kPostgres,
         {{ZQSRV_POSTGRES_OPT_SSL_CA, root}, {ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN, L"1"}},
         "",
         postgresLine},
        {kPostgres, {}, "PGSSLMODE=require", postgresLine},
        {kSqlServer, {{L"ZQDBADO_UseEncryption", L"1"}}, "", "TLS is required, and the server offers none"},
    };
    for (const auto& [server, flags, variable, line] : cases) {
        const Attempt attempt = LogIn(server, flags, variable);
        EXPECT_THAT(attempt.run, FailedWith(line)) << server.type << ' ' << flags.size() << ' ' << variable;
        EXPECT_THAT(LoginFormsIn(attempt.received), IsEmpty()) << server.type << ' ' << flags.size() << ' ' << variable;
    }
}

/// Without TLS flags the same servers get the login, and the password itself where the server asks for it: each
/// peer and the search above can see what they are to see.
TEST(RequiredTls, WithoutItTheClearTextPluginsGetThePasswordItself) {
    for (const Server& server : {kMySql, kMySqlOld, kPostgres}) {
        const Attempt attempt = LogIn(server, {});
        EXPECT_THAT(attempt.run, FailedWith("")) << server.type;
        EXPECT_THAT(LoginFormsIn(attempt.received), testing::Contains("the password")) << server.type;
    }
    EXPECT_THAT(LoginFormsIn(LogIn(kSqlServer, {}).received),
                testing::IsSupersetOf({"the user name in UTF-16", "the password as a TDS login hides it"}));
}

/// The login that begins over TLS goes on with the plugin that the server names for the user, a native password's or
/// another.
TEST(RequiredTls, LogsInOverTlsWithThePluginOfEachUser) {
    CertificateAuthority authority;
    const MariaDbServer server({.tls = &authority});
    server.Sql(
        "INSTALL SONAME 'auth_ed25519'; CREATE USER edward@'%' IDENTIFIED VIA ed25519 USING PASSWORD('Ed s3cret'); "
        "GRANT ALL ON testdb.* TO edward@'%'; GRANT PROCESS ON *.* TO edward@'%'");
    const FreshProfile profile;
    ZQSRV::OpenServerFlags(ZQSRV_MYSQL_OPT_SSL_CA)
        ->SaveFlag(ZQSRV_MYSQL_OPT_SSL_CA, ZQSTD::Utf8ToWide(authority.RootCertificate()).c_str());
    const std::pair<std::string, std::string> logins[] = {{MariaDbServer::kUser, MariaDbServer::kPassword},
                                                          {"edward", "Ed s3cret"}};
    for (const auto& [user, password] : logins) {
        const Tool tool(
            {"-s", server.Address(), "-t", "MYSQL", "-d", MariaDbServer::kDatabase, "-u", user, "-p", password});
        EXPECT_THAT(tool.Query("SELECT CURRENT_USER(), VARIABLE_VALUE <> '' FROM information_schema.SESSION_STATUS "
                               "WHERE VARIABLE_NAME = 'Ssl_cipher'"),
                    Succeeded())
            << user;
        EXPECT_EQ(tool.Values(), (Texts{user + "@%", "1"})) << user;
    }
}

}  // namespace
}  // namespace support
