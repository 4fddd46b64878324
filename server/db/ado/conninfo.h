#pragma once

#include "std/par/params.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQDB {

/// The connection string for the connection data: a stored one as it is, else one built for the provider that the
/// server flags choose, falling back to the legacy provider when that is missing.
ZQVTPWD::pswd_basic_string<wchar_t> GenerateConnectionString(ZQPAR::Params* pSettings);

}  // namespace ZQDB

namespace ZQDBADO {

/// Quotes one value of a connection string where it needs it.
std::wstring QuoteConnectionValue(std::wstring_view value);

/// The string for one provider choice. A host or failover partner that names no single server raises ZQDB
/// ERR_UNSUPPORTED_CONFIGURATION (ZQDB::UsableHost); a port is written in decimal.
ZQVTPWD::pswd_basic_string<wchar_t> GetDbConnectionStringI(bool bUse_MSOLEDBSQL, bool bGetProviderFromFlags,
                                                           ZQPAR::Params* pSettings);

/// 0 when a connection opens with the string, else the failure's result code.
uint32_t TryToCreateAdoConnection(std::wstring_view connectionString);

/// The text before the first "password" or "pwd" key, in any case: never a password.
std::wstring DescribeConnectionString(std::wstring_view connectionString);

}  // namespace ZQDBADO
