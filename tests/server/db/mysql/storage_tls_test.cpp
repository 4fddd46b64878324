/*
 * Stores the TLS settings as server flags, then opens a connection through the storage layer and
 * asks the server which account and cipher the session has. Save writes a flag and Ask makes a new
 * storage each time, so a changed flag or host is seen by the next Ask. The first query must
 * succeed, and each later one differs from it in a single setting.
 */
#include "server/db/connection_data.h"
#include "server/db/storage_impl.h"
#include "server/srvinst/server_flags.h"
#include "std/base/scope_exit.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/certificates.h"
#include "tests/support/mariadb_server.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using support::MariaDbServer;

class StorageTls : public suite::Connected {
protected:
    static void Save(const wchar_t* name, const std::string& text) {
        ZQSRV::OpenServerFlags(name)->SaveFlag(name, ZQSTD::Utf8ToWide(text).c_str());
    }

    /// The first value of `query` on the only connection of a new storage for `data`.
    static std::wstring Ask(ZQPAR::Params* data, const std::wstring& query) {
        ZQSTD::CAutoPtr<DbConnStorage> storage;
        DoCreateDbConnStorage(data, storage.Out());
        // Locals are destroyed in reverse order: the connection is released first, then Destroy
        // runs, and the storage pointer goes last. Destroy also runs when acquiring the connection
        // throws.
        const ZQSTD::ScopeExit destroy([&] { storage->Destroy(); });
        ZQSTD::CAutoPtr<DbConnection> connection;
        storage->AcquireDbConnection(kCategoryOrdinary, connection.Out(), kNoTimeout);
        return connection->ExecuteQuery(query)->Fields()->Item(0)->GetWstring();
    }

    // Members are built in the order declared, so the variable is set before ZQDB_Init runs and is
    // restored only after ZQDB_Deinit.
    const support::ScopedEnv m_oneAttempt{"ZQVT_UNIT_TEST", "1"};
    const ZQSTD::ModuleScope m_db{ZQDB_Init, ZQDB_Deinit};
    support::CertificateAuthority m_authority;
};

TEST_F(StorageTls, TheMySqlTlsFlagsDecideHowTheSessionIsProtected) {
    const MariaDbServer server({.tls = &m_authority});
    // REQUIRE X509 lets this account in only with a valid client certificate, so a login as keyed
    // shows that the certificate was presented.
    server.Sql(
        "CREATE USER keyed@'%' REQUIRE X509; GRANT ALL ON testdb.* TO keyed@'%'; "
        "GRANT PROCESS ON *.* TO keyed@'%'");
    const support::Certificate client = m_authority.Issue("keyed", "open 'sesame");
    Save(ZQSRV_MYSQL_OPT_SSL_CA, m_authority.RootCertificate());
    Save(ZQSRV_MYSQL_OPT_SSL_CERT, client.certificate);
    Save(ZQSRV_MYSQL_OPT_SSL_KEY, client.key);
    Save(ZQSRV_MARIADB_OPT_TLS_PASPHRASE, "open 'sesame");
    Save(ZQSRV_MYSQL_OPT_SSL_CIPHER, "TLS_AES_128_GCM_SHA256");
    ZQSRV::SaveServerFlag(ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT, 1);
    const ZQPAR::ParamsPtr data = server.ConnectionData();
    // The account has no password, which leaves the certificate as its only proof.
    data->DeleteValue(ZQDBCON_PASSWORD, false);
    data->ReplaceValue(ZQDBCON_LOGIN2, ZQPAR::MakeStringValue(L"keyed"));
    data->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"localhost"));
    data->ReplaceValue(ZQDBCON_DBTYPE, ZQPAR::MakeStringValue(kDbTypeMySql));

    EXPECT_EQ(Ask(data,
                  L"SELECT CONCAT(CURRENT_USER(), ' ', VARIABLE_VALUE) FROM information_schema.SESSION_STATUS "
                  L"WHERE VARIABLE_NAME = 'Ssl_cipher'"),
              L"keyed@% TLS_AES_128_GCM_SHA256");

    data->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"127.0.0.1"));
    EXPECT_EQ(support::CodeOf([&] { Ask(data, L"SELECT CURRENT_USER()"); }), ERR_CANNOT_CONNECT)
        << "the certificate names another host";
    // The matching host is put back first, so that the pass phrase is the only possible cause of
    // the next refusal.
    data->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"localhost"));
    Save(ZQSRV_MARIADB_OPT_TLS_PASPHRASE, "wrong");
    EXPECT_EQ(support::CodeOf([&] { Ask(data, L"SELECT CURRENT_USER()"); }), ERR_CANNOT_CONNECT)
        << "the key opens only with its pass phrase";
}

}  // namespace
}  // namespace ZQDBMYSQL
