#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>

#include "std/par/params.h"

namespace ZQDBMYSQL {

/// Where the connection data point: host and port, login and database.
struct Endpoint {
    std::wstring host;
    int32_t port = 0;
    std::wstring login;
    std::wstring database;
};

/// A missing host, port or login raises the params error; a missing database means none. A host that names no single
/// server raises ZQDB ERR_UNSUPPORTED_CONFIGURATION (ZQDB::UsableHost).
Endpoint ReadEndpoint(ZQPAR::Params* pParams);

/// "login@host:port/database", which never holds the password.
std::wstring DescribeEndpoint(const Endpoint& endpoint);

/// The first server version that has utf8mb4; older ones know only the three-byte form of UTF-8.
inline constexpr unsigned long kFirstServerWithUtf8mb4 = 50503;

/// The server's version as the library counts it, 100411 for 10.4.11. Every part of the backend reads it here.
uint32_t ServerVersion(MYSQL* pConnection);

/// While `version` is not 0, ServerVersion gives it in place of what each server said, in the whole process: a test
/// takes the server for an older one with it. 0 gives the servers their own again.
void TakeServerVersionAs(uint32_t version);

/// True only for the bool true.
bool IsTrue(ZQPAR::Params* pParams, const wchar_t* name);

/// True when the connection data ask for TLS, which they do by naming an authority.
bool WantsTls(ZQPAR::Params* pParams);

/// Registers the authentication plugin with which a login that requires TLS begins (SetSSLOptions). Once after each
/// mysql_server_init: it changes the client library of the whole process.
void RegisterTlsGate();

/// Hands the TLS values of the connection data to the handle; false when the library refuses one. Where TLS is
/// required nothing of the login goes out before the TLS handshake has passed, whatever plugin the server asks for:
/// the library refuses a greeting without TLS itself where it checks the server's name, and the gate does elsewhere.
bool SetSSLOptions(MYSQL* pConnection, ZQPAR::Params* pParams);

/// After a failed connect: why a TLS that was required did not come about, as the server's greeting tells; empty when
/// the connect failed for another reason.
std::wstring TlsRefusal(MYSQL* pConnection);

}  // namespace ZQDBMYSQL
