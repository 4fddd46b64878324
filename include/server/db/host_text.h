#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a host text may be, for the argument check and for every backend before its connect. A host is accepted by
// the forms it may take, never by a list of what it may not hold: each client library reads more into a host than
// a name (libpq and the MariaDB library a list of servers after ',', the MariaDB library client settings after '=',
// glibc an octal or shortened address in "010.1"), and what it reads would reach another server than the one named.
//
//   every type   a DNS name (ASCII letters, digits, '-', '.', '_'; one '.' may end it) or an IPv4 address, four
//                decimal numbers 0 to 255 without leading zeros. A name whose parts are all numbers is taken as
//                an address, as the resolver takes it. IPv6 addresses are not taken.
//   POSTGRES     also a socket folder: '/' and a path without ',' or control characters.
//   MSSQLSRV     "[tcp:]host[\instance][,port]", where host may also be '.' or "(local)", an instance name is
//                letters, digits, '_' and '$', and the port is read as ReadPort reads it.

namespace ZQDB {

/// A port of a server name: the whole text as digits in the base of its prefix ("0x" hexadecimal, a leading "0"
/// octal, else decimal), 10 to 65535; no sign and no white space. Empty otherwise.
std::optional<uint32_t> ReadPort(std::wstring_view text);

/// Why `text` is no port for ReadPort: what does not fit and the forms a port takes, as a clause ("it holds ' ', and
/// a port is ...") without a final stop. Empty for a port.
std::wstring WhyNoPort(std::wstring_view text);

/// Where the ':' before the port stands in a server text "host:port" of `serverType`, or npos: the first one, after
/// SQL Server's "tcp:" prefix, which is part of its host ("tcp:host,port").
size_t PortSeparator(std::wstring_view server, std::wstring_view serverType);

/// True for a text that reads as an IPv6 address, bracketed or not, with or without a zone.
bool IsIPv6Literal(std::wstring_view text);

/// Why `host` names no single server of `serverType` (one of ZQDB::kDbType*): the character or the part that does not
/// fit, and the forms that type takes, as a clause without a final stop. Empty when it names one.
std::wstring WhyNoServer(std::wstring_view host, std::wstring_view serverType);

/// `host` as the client library of `serverType` is to be given it (a SQL Server port in decimal), or ZQDB
/// ERR_UNSUPPORTED_CONFIGURATION, whose text says why. A backend calls it before any connect.
std::wstring UsableHost(std::wstring_view host, std::wstring_view serverType);

}  // namespace ZQDB
