#pragma once

#include <string>
#include <utility>
#include <vector>

#include "std/par/params.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQDBPOSTGRES {

/// The password, and the pass phrase of the client's key.
enum class Secrets { Include, Omit };

/// libpq's keywords with their values, in the order in which they are given.
using Settings = std::vector<std::pair<const char*, ZQVTPWD::pswd_basic_string<wchar_t>>>;

/// The settings of a connect to the server of the connection data. A host that names no single server raises ZQDB
/// ERR_UNSUPPORTED_CONFIGURATION (ZQDB::UsableHost).
Settings ConnectionSettings(ZQPAR::Params* pParams, Secrets secrets);

/// Those settings as libpq's connection text, each value quoted. It describes the connection; the connect itself
/// takes ConnectOptions.
ZQVTPWD::pswd_basic_string<wchar_t> BuildConninfo(ZQPAR::Params* pParams, Secrets secrets);

/// The settings with their secrets as the arrays of PQconnectStartParams, whose expand_dbname must be 0: so no
/// database name is read as a connection text or URI of its own, and no value needs quotes. With `addresses`, the
/// host's addresses as looked up already, libpq connects to those (`hostaddr`) and keeps the name for TLS
/// verification, the password file and its messages.
class ConnectOptions {
public:
    explicit ConnectOptions(ZQPAR::Params* pParams, const std::vector<std::string>& addresses = {});
    ConnectOptions(const ConnectOptions&) = delete;
    ConnectOptions& operator=(const ConnectOptions&) = delete;

    const char* const* Keywords() const { return m_keywords.data(); }
    const char* const* Values() const { return m_valuePointers.data(); }

private:
    std::vector<const char*> m_keywords;
    std::vector<ZQVTPWD::pswd_basic_string<char>> m_values;
    std::vector<const char*> m_valuePointers;
};

}  // namespace ZQDBPOSTGRES
