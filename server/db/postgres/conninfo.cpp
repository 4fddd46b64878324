#include "server/db/postgres/conninfo.h"

#include "server/db/backend/factory.h"
#include "server/db/connection_data.h"
#include "server/srvinst/srv_password.h"
#include "std/par/access.h"

namespace ZQDBPOSTGRES {
namespace {

using Conninfo = ZQVTPWD::pswd_basic_string<wchar_t>;

constexpr const wchar_t* kApplicationName = L"Talvoren Sentrel";
constexpr const wchar_t* kDefaultDatabase = L"postgres";

void AddPair(Conninfo& conninfo, const wchar_t* key, const wchar_t* value) {
    conninfo.append(key).append(L"='");
    for (; *value; ++value) {
        if (*value == L'\'' || *value == L'\\')
            conninfo += L'\\';
        conninfo += *value;
    }
    conninfo += L"' ";
}

void AddOptionalPair(Conninfo& conninfo, const wchar_t* key, ZQPAR::Params* params, const wchar_t* name) {
    const Conninfo value = ZQVTPWD::TakeSecret(ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(params, name)));
    if (!value.empty())
        AddPair(conninfo, key, value.c_str());
}

bool IsTrue(ZQPAR::Params* params, const wchar_t* name) {
    const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(params, name);
    return value && value->GetType() == ZQPAR::Value::BOOL_T && ZQPAR::GetBoolValue(params, name);
}

void AddTls(Conninfo& conninfo, ZQPAR::Params* params, Secrets secrets) {
    // Whoever asks for verification gets it, also without a CA: libpq then looks for the user's root certificate.
    const bool verify = IsTrue(params, ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN);
    if (!verify && !params->DoesExist(ZQSRV_POSTGRES_OPT_SSL_CA))
        return;
    AddOptionalPair(conninfo, L"sslrootcert", params, ZQSRV_POSTGRES_OPT_SSL_CA);
    AddPair(conninfo, L"sslmode", verify ? L"verify-full" : L"require");
    AddOptionalPair(conninfo, L"sslcert", params, ZQSRV_POSTGRES_OPT_SSL_CERT);
    AddOptionalPair(conninfo, L"sslkey", params, ZQSRV_POSTGRES_OPT_SSL_KEY);
    if (secrets == Secrets::Include)
        AddOptionalPair(conninfo, L"sslpassword", params, ZQSRV_POSTGRES_OPT_TLS_PASPHRASE);
    AddOptionalPair(conninfo, L"ssl_min_protocol_version", params, ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN);
    AddOptionalPair(conninfo, L"ssl_max_protocol_version", params, ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX);
}

}  // namespace

Conninfo BuildConninfo(ZQPAR::Params* pParams, Secrets secrets) {
    Conninfo conninfo;
    AddPair(conninfo, L"host", ZQPAR::GetStringValue(pParams, ZQDBCON_HOST).c_str());
    const auto port = static_cast<uint32_t>(ZQPAR::GetIntValue(pParams, ZQDBCON_PORT));
    AddPair(conninfo, L"port", std::to_wstring(port).c_str());
    const std::wstring database = ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(pParams, ZQDBCON_DB));
    AddPair(conninfo, L"dbname", database.empty() ? kDefaultDatabase : database.c_str());
    AddPair(conninfo, L"user", ZQPAR::GetStringValue(pParams, ZQDBCON_LOGIN2).c_str());
    if (secrets == Secrets::Include)
        AddPair(conninfo, L"password", ZQSRV::GetPasswordFromSettings(pParams, ZQDBCON_PASSWORD).c_str());
    AddPair(conninfo, L"connect_timeout", std::to_wstring(ZQDB::ConnectTimeoutSeconds()).c_str());
    AddPair(conninfo, L"application_name", kApplicationName);
    AddTls(conninfo, pParams, secrets);
    return conninfo;
}

}  // namespace ZQDBPOSTGRES
