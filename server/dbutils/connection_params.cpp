#include "server/dbutils/connection_params.h"

#include "server/db/connection_data.h"
#include "std/conv/conv.h"
#include "std/hstd/host_names.h"
#include "std/par/access.h"
#include "std/strings/strings.h"

namespace ZQDBINST {
namespace {

constexpr const wchar_t* kLocalSqlServer = L".";
constexpr int32_t kMySqlPort = 3306;
constexpr int32_t kPostgresPort = 5432;

const wchar_t* OrDefault(const wchar_t* text, const wchar_t* fallback) {
    return ZQSTD::IsEmpty(text) ? fallback : text;
}

void AddUnlessEmpty(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
    if (!ZQSTD::IsEmpty(text))
        params->AddValue(name, ZQPAR::MakeStringValue(text));
}

/// "host" or "host\instance", with a dot for this computer's name.
std::wstring WithLocalHostAsDot(const std::wstring& server) {
    std::wstring localName;
    ZQSTD::GetHostDomainInfo(localName);
    std::vector<std::wstring> parts;
    ZQSTD::SplitString(server, L"\\", parts);
    if (parts.size() > 2 || !ZQSTD::EqualsNoCase(parts.front(), localName))
        return server;
    return kLocalSqlServer + server.substr(parts.front().size());
}

ZQPAR::ParamsPtr SqlServerParams(const ConnectionSettings& settings) {
    std::wstring server = WithLocalHostAsDot(OrDefault(settings.host, kLocalSqlServer));
    // A stored port may be left over from another kind of server, but one that was typed is meant.
    if (settings.source == ServerSource::CommandLine && settings.port != 0)
        server += ZQSTD::Format(L",%d", settings.port);

    ZQPAR::ParamsPtr params = ZQPAR::MakeParams({
        {ZQDBCON_HOST, server.c_str()},
        {ZQDBCON_DB, OrDefault(settings.database, L"master")},
    });
    if (!ZQSTD::IsEmpty(settings.login)) {
        AddUnlessEmpty(params, ZQDBCON_LOGIN2, settings.login);
        AddUnlessEmpty(params, ZQDBCON_PASSWORD, settings.password);
    }
    return params;
}

ZQPAR::ParamsPtr HostAndPortParams(const ConnectionSettings& settings, int32_t defaultPort,
                                   const wchar_t* defaultDatabase) {
    ZQPAR::ParamsPtr params = ZQPAR::MakeParams({
        {ZQDBCON_HOST, OrDefault(settings.host, L"localhost")},
        {ZQDBCON_PORT, settings.port != 0 ? settings.port : defaultPort},
        {ZQDBCON_DB, OrDefault(settings.database, defaultDatabase)},
        {ZQDBCON_LOGIN2, ZQSTD::OrEmpty(settings.login)},
    });
    // The backends read a missing password as an empty one, and an empty one as damaged settings.
    AddUnlessEmpty(params, ZQDBCON_PASSWORD, settings.password);
    return params;
}

ZQPAR::ParamsPtr ParamsOfType(std::wstring_view serverType, const ConnectionSettings& settings) {
    if (serverType == ZQDB::kDbTypeSqlServer)
        return SqlServerParams(settings);
    if (serverType == ZQDB::kDbTypeMySql)
        return HostAndPortParams(settings, kMySqlPort, L"mysql");
    if (serverType != ZQDB::kDbTypePostgres)
        ZQSTD_THROW(ZQSTD::ErrNotPermitted);

    ZQPAR::ParamsPtr params = HostAndPortParams(settings, kPostgresPort, L"postgres");
    AddUnlessEmpty(params, ZQDBCON_SCHEMA, settings.schema);
    AddUnlessEmpty(params, ZQDBCON_TABLESPACE, settings.tablespace);
    return params;
}

}  // namespace

ZQPAR::ParamsPtr BuildConnectionParams(const ConnectionSettings& settings) {
    const wchar_t* serverType = OrDefault(settings.serverType, ZQDB::kDbTypeSqlServer);
    ZQPAR::ParamsPtr params = ParamsOfType(serverType, settings);
    params->AddValue(ZQDBCON_DBTYPE, ZQPAR::MakeStringValue(serverType));
    params->AddValue(ZQDBCON_LOGIN, ZQPAR::MakeBoolValue(false));
    if (settings.source == ServerSource::CommandLine)
        params->AddValue(ZQDBCON_FROM_COMMAND_LINE, ZQPAR::MakeBoolValue(true));
    return params;
}

}  // namespace ZQDBINST
