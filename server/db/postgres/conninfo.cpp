#include "server/db/postgres/conninfo.h"

#include "server/db/backend/factory.h"
#include "server/db/connection_data.h"
#include "server/db/host_text.h"
#include "server/srvinst/srv_password.h"
#include "std/conv/conv.h"
#include "std/par/access.h"

namespace ZQDBPOSTGRES {
namespace {

using Conninfo = ZQVTPWD::pswd_basic_string<wchar_t>;

constexpr const wchar_t* kApplicationName = L"Talvoren Sentrel";
constexpr const wchar_t* kDefaultDatabase = L"postgres";

void Add(Settings& settings, const char* key, Conninfo value) {
    settings.push_back({key, std::move(value)});
}

void AddOptional(Settings& settings, const char* key, ZQPAR::Params* params, const wchar_t* name) {
    Conninfo value = ZQVTPWD::TakeSecret(ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(params, name)));
    if (!value.empty())
        Add(settings, key, std::move(value));
}

bool IsTrue(ZQPAR::Params* params, const wchar_t* name) {
    const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(params, name);
    return value && value->GetType() == ZQPAR::Value::BOOL_T && ZQPAR::GetBoolValue(params, name);
}

void AddTls(Settings& settings, ZQPAR::Params* params, Secrets secrets) {
    // Whoever asks for verification gets it, also without a CA: libpq then looks for the user's root certificate.
    const bool verify = IsTrue(params, ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN);
    if (!verify && !params->DoesExist(ZQSRV_POSTGRES_OPT_SSL_CA))
        return;
    AddOptional(settings, "sslrootcert", params, ZQSRV_POSTGRES_OPT_SSL_CA);
    Add(settings, "sslmode", verify ? L"verify-full" : L"require");
    AddOptional(settings, "sslcert", params, ZQSRV_POSTGRES_OPT_SSL_CERT);
    AddOptional(settings, "sslkey", params, ZQSRV_POSTGRES_OPT_SSL_KEY);
    if (secrets == Secrets::Include)
        AddOptional(settings, "sslpassword", params, ZQSRV_POSTGRES_OPT_TLS_PASPHRASE);
    AddOptional(settings, "ssl_min_protocol_version", params, ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN);
    AddOptional(settings, "ssl_max_protocol_version", params, ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX);
}

}  // namespace

Settings ConnectionSettings(ZQPAR::Params* pParams, Secrets secrets) {
    Settings settings;
    Add(settings, "host",
        ZQVTPWD::TakeSecret(ZQDB::UsableHost(ZQPAR::GetStringValue(pParams, ZQDBCON_HOST), ZQDB::kDbTypePostgres)));
    const auto port = static_cast<uint32_t>(ZQPAR::GetIntValue(pParams, ZQDBCON_PORT));
    Add(settings, "port", ZQVTPWD::TakeSecret(std::to_wstring(port)));
    std::wstring database = ZQPAR::StringValueOrEmpty(ZQPAR::GetValueNoThrow(pParams, ZQDBCON_DB));
    Add(settings, "dbname",
        ZQVTPWD::TakeSecret(database.empty() ? std::wstring(kDefaultDatabase) : std::move(database)));
    Add(settings, "user", ZQVTPWD::TakeSecret(ZQPAR::GetStringValue(pParams, ZQDBCON_LOGIN2)));
    if (secrets == Secrets::Include)
        Add(settings, "password", ZQSRV::GetPasswordFromSettings(pParams, ZQDBCON_PASSWORD));
    Add(settings, "connect_timeout", ZQVTPWD::TakeSecret(std::to_wstring(ZQDB::ConnectTimeoutSeconds())));
    Add(settings, "application_name", kApplicationName);
    AddTls(settings, pParams, secrets);
    return settings;
}

Conninfo BuildConninfo(ZQPAR::Params* pParams, Secrets secrets) {
    Conninfo conninfo;
    for (const auto& [key, value] : ConnectionSettings(pParams, secrets)) {
        conninfo.append(ZQSTD::Utf8ToWide(key)).append(L"='");
        for (const wchar_t c : value) {
            if (c == L'\'' || c == L'\\')
                conninfo += L'\\';
            conninfo += c;
        }
        conninfo += L"' ";
    }
    return conninfo;
}

ConnectOptions::ConnectOptions(ZQPAR::Params* pParams, const std::vector<std::string>& addresses) {
    for (const auto& [key, value] : ConnectionSettings(pParams, Secrets::Include)) {
        m_keywords.push_back(key);
        m_values.push_back(ZQVTPWD::TakeSecret(ZQSTD::WideToUtf8(value)));
        if (key != std::string_view("host") || addresses.empty())
            continue;
        // libpq pairs the lists entry by entry: the same name for each address.
        const std::string name(m_values.back().c_str());
        std::string hosts;
        std::string hostaddrs;
        for (const std::string& address : addresses) {
            hosts += (hosts.empty() ? "" : ",") + name;
            hostaddrs += (hostaddrs.empty() ? "" : ",") + address;
        }
        m_values.back() = ZQVTPWD::TakeSecret(std::move(hosts));
        m_keywords.push_back("hostaddr");
        m_values.push_back(ZQVTPWD::TakeSecret(std::move(hostaddrs)));
    }
    for (const auto& value : m_values)
        m_valuePointers.push_back(value.c_str());
    m_keywords.push_back(nullptr);
    m_valuePointers.push_back(nullptr);
}

}  // namespace ZQDBPOSTGRES
