#include "tests/support/tsql_server.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/text.h"
#include "server/db/connection_data.h"
#include "std/par/access.h"

namespace support {
namespace {

/// The variable, taken out of the environment before main: a trace lists the environment, and this one holds a
/// password.
const std::optional<std::string> g_named = []() -> std::optional<std::string> {
    const char* value = std::getenv("DBEXEC_TDS_SERVER");
    if (!value)
        return std::nullopt;
    std::string named = value;
    ::unsetenv("DBEXEC_TDS_SERVER");
    return named;
}();

}  // namespace

const TsqlServer& TsqlServer::FromEnvironment() {
    static const TsqlServer server = [] {
        if (!g_named)
            throw std::runtime_error("DBEXEC_TDS_SERVER is not set");
        TsqlServer named;
        std::istringstream words(*g_named);
        if (!(words >> named.address >> named.database >> named.user >> named.password) ||
            named.address.find(',') == std::string::npos)
            throw std::runtime_error("DBEXEC_TDS_SERVER is not 'host,port database user password'");
        return named;
    }();
    return server;
}

std::string TsqlServer::PeerDir() {
    const char* value = std::getenv("DBEXEC_TDS_PEER_DIR");
    return value ? value : "";
}

std::string TsqlServer::Host() const {
    return address.substr(0, address.find(','));
}

int TsqlServer::Port() const {
    return std::stoi(address.substr(address.find(',') + 1));
}

ZQPAR::ParamsPtr TsqlServer::ConnectionData() const {
    const std::wstring host = platform::DecodeUtf8(address);
    const std::wstring db = platform::DecodeUtf8(database);
    const std::wstring login = platform::DecodeUtf8(user);
    const std::wstring secret = platform::DecodeUtf8(password);
    return ZQPAR::MakeParams({
        {ZQDBCON_DBTYPE, L"MSSQLSRV"},
        {ZQDBCON_HOST, host.c_str()},
        {ZQDBCON_DB, db.c_str()},
        {ZQDBCON_LOGIN2, login.c_str()},
        {ZQDBCON_PASSWORD, secret.c_str()},
    });
}

}  // namespace support
