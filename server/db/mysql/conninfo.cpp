#include "server/db/mysql/conninfo.h"

#include <errmsg.h>
#include <mysql/plugin_auth.h>

#include <atomic>
#include <cstring>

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

/// The plugin's name goes to the server in the login, over TLS, and names no plugin of any server.
constexpr const char* kTlsGateName = "tls_before_login";
constexpr int kAuthenticationPlugin = 2;
constexpr unsigned kAuthenticationInterfaceVersion = 0x0100;

/// An authentication plugin as the client library takes it. Its client_plugin.h includes a header that the library's
/// package does not ship, so the layout is written out here; it is the library's ABI of interface version 1.0.
struct AuthenticationPlugin {
    int type;
    unsigned interfaceVersion;
    const char* name;
    const char* author;
    const char* description;
    unsigned version[3];
    const char* license;
    void* mysqlApi;
    int (*init)(char*, size_t, int, va_list);
    int (*deinit)();
    int (*options)(const char*, const void*);
    int (*authenticateUser)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};

/// The first plugin of a login that requires TLS. The library calls it once the greeting is read, before it has sent
/// anything, and its first write starts TLS. It sends the user name alone, in the login that follows the handshake;
/// the server then asks for the plugin that it wants, as the name of this one is none of its own.
int LogInOnlyOverTls(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
    if ((mysql->server_capabilities & CLIENT_SSL) == 0) {
        // The library keeps an error that its plugin has set; a code of its own it formats with arguments it lacks.
        SET_CLIENT_ERROR(mysql, CR_SSL_CONNECTION_ERROR, "HY000", "The server offers no TLS");
        return CR_ERROR;
    }
    // A plugin that the server asks for next comes after TLS, whichever it is.
    if (mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, nullptr) != 0)
        return CR_ERROR;
    return vio->write_packet(vio, nullptr, 0) == 0 ? CR_OK : CR_ERROR;
}

AuthenticationPlugin g_tlsGate{.type = kAuthenticationPlugin,
                               .interfaceVersion = kAuthenticationInterfaceVersion,
                               .name = kTlsGateName,
                               .author = "",
                               .description = "Lets a login that requires TLS begin only over TLS",
                               .version = {1, 0, 0},
                               .license = "",
                               .mysqlApi = nullptr,
                               .init = nullptr,
                               .deinit = nullptr,
                               .options = nullptr,
                               .authenticateUser = LogInOnlyOverTls};

st_mysql_client_plugin* TlsGate() {
    return reinterpret_cast<st_mysql_client_plugin*>(&g_tlsGate);
}

/// Lets the handle's login begin with the gate and with no other plugin; false when the gate of that name is not
/// ours, as a plugin that the library's variables load may have taken the name.
bool BeginLoginWithGate(MYSQL* pConnection) {
    return mysql_client_find_plugin(pConnection, kTlsGateName, kAuthenticationPlugin) == TlsGate() &&
           mysql_optionsv(pConnection, MYSQL_DEFAULT_AUTH, kTlsGateName) == 0 &&
           mysql_optionsv(pConnection, MARIADB_OPT_RESTRICTED_AUTH, kTlsGateName) == 0;
}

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

void RegisterTlsGate() {
    // The library reports a failure into a handle; the connects find out by BeginLoginWithGate.
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        return;
    mysql_client_register_plugin(handle, TlsGate());
    mysql_close(handle);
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
    my_bool verify = 0;
    if (pParams->DoesExist(ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT)) {
        verify = ZQPAR::GetBoolValue(pParams, ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT) ? 1 : 0;
        if (mysql_optionsv(pConnection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0)
            return false;
    }
    // Where it checks the server's name, the library refuses a greeting without TLS before it sends anything, older
    // servers' greetings included. Elsewhere it would send the login in the clear, and answer a switch to a plugin
    // that wants the password itself.
    return verify != 0 || BeginLoginWithGate(pConnection);
}

std::wstring TlsRefusal(MYSQL* pConnection) {
    // Both refusals come after the greeting, whose capabilities then tell why.
    const unsigned error = mysql_errno(pConnection);
    if (error != CR_SSL_CONNECTION_ERROR && error != CR_PLUGIN_NOT_ALLOWED)
        return {};
    const unsigned long offered = pConnection->server_capabilities;
    if ((offered & CLIENT_SSL) == 0)
        return L"TLS is required, and the server offers none";
    // Such a greeting leaves the login to the library's first plugin, which the gate does not let begin.
    if (error == CR_PLUGIN_NOT_ALLOWED && (offered & CLIENT_PLUGIN_AUTH) == 0)
        return L"TLS is required, and a server before MySQL 5.5.7, which names no authentication plugin, is logged "
               L"in to over TLS only where its certificate is checked against its name "
               L"(ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT)";
    return {};
}

}  // namespace ZQDBMYSQL
