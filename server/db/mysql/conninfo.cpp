#include "server/db/mysql/conninfo.h"

#include <atomic>

#include "server/db/backend/factory.h"
#include "server/db/connection_data.h"
#include "server/db/host_text.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "std/par/value.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQDBMYSQL {
namespace {

constexpr struct {
    const wchar_t* name;
    mysql_option option;
} kTlsTexts[] = {
    {ZQSRV_MYSQL_OPT_SSL_CA, MYSQL_OPT_SSL_CA},
    {ZQSRV_MYSQL_OPT_SSL_KEY, MYSQL_OPT_SSL_KEY},
    {ZQSRV_MYSQL_OPT_SSL_CERT, MYSQL_OPT_SSL_CERT},
    {ZQSRV_MYSQL_OPT_SSL_CIPHER, MYSQL_OPT_SSL_CIPHER},
    {ZQSRV_MARIADB_OPT_TLS_PASPHRASE, MARIADB_OPT_TLS_PASSPHRASE},
};

/// The version that ServerVersion gives in place of the server's own; 0 for none.
std::atomic<uint32_t> g_takenVersion{0};

}  // namespace

uint32_t ServerVersion(MYSQL* pConnection) {
    const uint32_t taken = g_takenVersion.load();
    return taken != 0 ? taken : static_cast<uint32_t>(mysql_get_server_version(pConnection));
}

void TakeServerVersionAs(uint32_t version) {
    g_takenVersion.store(version);
}

Endpoint ReadEndpoint(ZQPAR::Params* pParams) {
    return {.host = ZQDB::UsableHost(ZQPAR::GetStringValue(pParams, ZQDBCON_HOST), ZQDB::kDbTypeMySql),
            .port = ZQPAR::GetIntValue(pParams, ZQDBCON_PORT),
            .login = ZQPAR::GetStringValue(pParams, ZQDBCON_LOGIN2),
            .database = ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(pParams, ZQDBCON_DB))};
}

std::wstring DescribeEndpoint(const Endpoint& endpoint) {
    return endpoint.login + L'@' + endpoint.host + L':' + std::to_wstring(endpoint.port) + L'/' + endpoint.database;
}

bool IsTrue(ZQPAR::Params* pParams, const wchar_t* name) {
    const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(pParams, name);
    return value && value->GetType() == ZQPAR::Value::BOOL_T && ZQPAR::GetBoolValue(pParams, name);
}

bool WantsTls(ZQPAR::Params* pParams) {
    return pParams->DoesExist(ZQSRV_MYSQL_OPT_SSL_CA);
}

bool SetSSLOptions(MYSQL* pConnection, ZQPAR::Params* pParams) {
    if (!WantsTls(pParams))
        return true;
    const my_bool enforce = 1;
    if (mysql_optionsv(pConnection, MYSQL_OPT_SSL_ENFORCE, &enforce) != 0)
        return false;
    for (const auto& [name, option] : kTlsTexts) {
        const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(pParams, name);
        if (!value)
            continue;
        // The pass phrase is a secret, and the others go the same way.
        const ZQVTPWD::pswd_basic_string<char> text =
            ZQVTPWD::TakeSecret(ZQSTD::WideToUtf8(ZQPAR::StringValueOrEmpty(value)));
        if (mysql_optionsv(pConnection, option, text.c_str()) != 0)
            return false;
    }
    if (pParams->DoesExist(ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT)) {
        const my_bool verify = ZQPAR::GetBoolValue(pParams, ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT) ? 1 : 0;
        if (mysql_optionsv(pConnection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0)
            return false;
    }
    return true;
}

}  // namespace ZQDBMYSQL
