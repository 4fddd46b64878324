/*
 * Decides whether a host text names a single server of a given type, and reads port numbers.
 * Examine does the work for both WhyNoServer, which returns the reason for a refusal, and
 * UsableHost, which throws that reason or returns the text for the client library. An empty reason
 * means that the text is accepted. ReadPort, WhyNoPort and the SQL Server form share ReadPortText,
 * so a port follows the same rules wherever it stands. PortSeparator and IsIPv6Literal serve
 * callers that split a host from its port.
 */
#include "server/db/host_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "server/db/connection_data.h"
#include "std/err/error.h"
#include "std/strings/strings.h"
#include "std/trc/format.h"

namespace ZQDB {
namespace {

constexpr uint32_t kLowestPort = 10;
constexpr uint32_t kHighestPort = 65535;

/// SQL Server's port follows it; libpq and the MariaDB library read it as the end of one server of a list.
constexpr wchar_t kHostListSeparator = L',';
constexpr wchar_t kInstanceSeparator = L'\\';
constexpr wchar_t kSocketFolderStart = L'/';
constexpr wchar_t kLabelSeparator = L'.';
constexpr std::wstring_view kTcpPrefix = L"tcp:";
// Compared with the whole host, ignoring case. They need a list of their own because the name
// check would refuse both: '(' is no name character, and "." has nothing before its final dot.
constexpr std::array<std::wstring_view, 2> kLocalSqlServer = {L".", L"(local)"};

constexpr size_t kIPv4Parts = 4;
constexpr int kIPv4PartMax = 255;
// Eight groups written out have seven colons between them; fewer are an address only with "::".
constexpr size_t kIPv6FullColons = 7;
constexpr wchar_t kFirstPrintable = 0x20;
constexpr wchar_t kLastAscii = 0x7E;
constexpr wchar_t kDelete = 0x7F;

constexpr const wchar_t* kNoIPv6 = L"IPv6 addresses are not taken; give a DNS name or an IPv4 address";
constexpr const wchar_t* kBadIPv4 = L"an IPv4 address is four numbers from 0 to 255, in decimal without leading zeros";
constexpr const wchar_t* kPortForms =
    L"a port is 10 to 65535: decimal digits, '0x' and hexadecimal digits, or '0' and octal digits";

constexpr uint32_t kDecimal = 10;
constexpr uint32_t kHexadecimal = 16;
constexpr uint32_t kOctal = 8;

/// What a server type takes for a host.
struct HostForms {
    const wchar_t* serverType;
    const wchar_t* expected;
    bool socketFolder;
};

// Examine finds the row by the server type's exact text and refuses a type that has no row here.
constexpr HostForms kHostForms[] = {
    {kDbTypePostgres, L"a DNS name (letters, digits, '-', '.', '_'), an IPv4 address or a socket folder ('/...')",
     true},
    {kDbTypeMySql, L"a DNS name (letters, digits, '-', '.', '_') or an IPv4 address", false},
    {kDbTypeSqlServer,
     L"a DNS name (letters, digits, '-', '.', '_'), an IPv4 address, '.' or '(local)', then '\\instance' and ',port' "
     L"where needed",
     false},
};

// Spelled out by range, because the C library's character tests depend on the locale and could let
// letters beyond ASCII through.
bool IsAsciiLetterOrDigit(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsHexDigit(wchar_t c) {
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsNameCharacter(wchar_t c) {
    return IsAsciiLetterOrDigit(c) || c == L'-' || c == L'_' || c == kLabelSeparator;
}

bool IsInstanceCharacter(wchar_t c) {
    return IsAsciiLetterOrDigit(c) || c == L'_' || c == L'$';
}

/// A character as a line shows it: quoted when it prints, else its code point.
std::wstring Named(wchar_t c) {
    // A tab, for example, comes out as U+0009 and so cannot garble the message.
    if (c >= kFirstPrintable && c <= kLastAscii)
        return std::wstring(L"'") + c + L"'";
    return ZQSTD::Format(L"U+%04X", static_cast<uint32_t>(c));
}

/// A part that the resolver reads as a number: decimal, octal with its '0', or hexadecimal after "0x".
bool IsNumberPart(std::wstring_view part) {
    // A bare "0x" counts as a number too, since all_of is true for no characters. As a host it is
    // then refused as a bad IPv4 address, not taken for a name.
    if (part.size() >= 2 && part[0] == L'0' && (part[1] == L'x' || part[1] == L'X'))
        return std::all_of(part.begin() + 2, part.end(), IsHexDigit);
    return !part.empty() && std::all_of(part.begin(), part.end(), IsDigit);
}

// Splits at each dot and keeps empty parts: "a..b" gives "a", "" and "b", and a name without a dot
// gives itself. The views point into `name`, which has to outlive them.
std::vector<std::wstring_view> Labels(std::wstring_view name) {
    std::vector<std::wstring_view> labels;
    for (size_t start = 0;;) {
        const size_t dot = name.find(kLabelSeparator, start);
        labels.push_back(name.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start));
        if (dot == std::wstring_view::npos)
            return labels;
        start = dot + 1;
    }
}

bool IsIPv4Part(std::wstring_view part) {
    constexpr size_t kLongest = 3;
    // The length limit also keeps the sum below 1000, so it cannot overflow. "0" and "255" pass;
    // "256", "01" and "1234" do not.
    if (part.empty() || part.size() > kLongest || !std::all_of(part.begin(), part.end(), IsDigit) ||
        (part.size() > 1 && part[0] == L'0'))
        return false;
    int value = 0;
    for (const wchar_t c : part)
        value = value * 10 + (c - L'0');
    return value <= kIPv4PartMax;
}

/// A DNS name or an IPv4 address.
std::wstring WhyNoHostName(std::wstring_view name, const HostForms& forms) {
    if (const auto bad = std::find_if_not(name.begin(), name.end(), IsNameCharacter); bad != name.end())
        return ZQSTD::Format(L"it holds %ls, and %ls takes %ls", Named(*bad), forms.serverType, forms.expected);
    // A name may end with the root's '.'.
    const std::wstring_view body = name.ends_with(kLabelSeparator) ? name.substr(0, name.size() - 1) : name;
    if (body.empty())
        return ZQSTD::Format(L"no host is given, and %ls takes %ls", forms.serverType, forms.expected);
    const std::vector<std::wstring_view> labels = Labels(body);
    if (std::all_of(labels.begin(), labels.end(), IsNumberPart)) {
        const bool isAddress =
            body == name && labels.size() == kIPv4Parts && std::all_of(labels.begin(), labels.end(), IsIPv4Part);
        return isAddress ? std::wstring() : kBadIPv4;
    }
    // Catches "a..b" and ".db". An empty part is no number part, so "1..2" gets this message and
    // not the one about IPv4.
    if (std::any_of(labels.begin(), labels.end(), [](std::wstring_view label) { return label.empty(); }))
        return ZQSTD::Format(L"a part between its dots is empty, and %ls takes %ls", forms.serverType, forms.expected);
    return {};
}

std::wstring WhyNoSocketFolder(std::wstring_view folder) {
    // Only control characters are refused; spaces and letters beyond ASCII may stand in a path.
    const auto bad =
        std::find_if(folder.begin(), folder.end(), [](wchar_t c) { return c < kFirstPrintable || c == kDelete; });
    return bad == folder.end() ? std::wstring() : ZQSTD::Format(L"the socket folder holds %ls", Named(*bad));
}

bool IsLocalSqlServer(std::wstring_view host) {
    return std::any_of(kLocalSqlServer.begin(), kLocalSqlServer.end(),
                       [&](std::wstring_view local) { return ZQSTD::EqualsNoCase(host, local); });
}

/// The value of a digit of any base up to 16, or of none: 16 for a character that is no digit.
uint32_t DigitValue(wchar_t c) {
    // The result for a non-digit is not below any base used here, so the caller's single test
    // `digit >= base` refuses it along with digits too large for the base.
    if (IsDigit(c))
        return static_cast<uint32_t>(c - L'0');
    if (c >= L'a' && c <= L'f')
        return static_cast<uint32_t>(c - L'a') + kDecimal;
    if (c >= L'A' && c <= L'F')
        return static_cast<uint32_t>(c - L'A') + kDecimal;
    return kHexadecimal;
}

struct PortReading {
    uint32_t port = 0;
    std::wstring why;  ///< What does not fit, after "the port"; empty for a port.
};

/// A port's digits in the base of its prefix, and nothing else: a sign or white space, which the C library's number
/// readers pass over, is refused.
PortReading ReadPortText(std::wstring_view text) {
    if (text.empty())
        return {.why = L"is empty"};
    uint32_t base = kDecimal;
    std::wstring_view digits = text;
    // Two characters are needed for a prefix, so a lone "0" stays decimal and is refused below as
    // too low. "0x1F90" and "017620" both read as 8080, while "01433" is octal and reads as 795.
    if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = kHexadecimal;
        digits.remove_prefix(2);
        if (digits.empty())
            return {.why = L"has no digits after '0x'"};
    } else if (text.size() >= 2 && text[0] == L'0') {
        base = kOctal;
        digits.remove_prefix(1);
    }
    uint32_t value = 0;
    // The product stays at or below 65536 * 16 + 15 before it is cut back, which fits 32 bits. The
    // loop goes on past the range, so "99999z" is refused for its 'z' and not for its size.
    for (const wchar_t c : digits) {
        const uint32_t digit = DigitValue(c);
        // Only '8' and '9' get this message, as they look right to someone who did not mean octal;
        // other characters fall to the next test.
        if (base == kOctal && digit >= kOctal && digit < kDecimal)
            return {.why = ZQSTD::Format(L"holds %ls after its leading '0', which makes it octal", Named(c))};
        if (digit >= base)
            return {.why = ZQSTD::Format(L"holds %ls", Named(c))};
        // Held just past the range, so that no number of digits overflows it.
        value = std::min(value * base + digit, kHighestPort + 1);
    }
    if (value > kHighestPort)
        return {.why = ZQSTD::Format(L"reads as more than %u", kHighestPort)};
    if (value < kLowestPort)
        return {.why = ZQSTD::Format(L"reads as %u", value)};
    return {.port = value, .why = {}};
}

/// "[tcp:]host[\instance][,port]". `usable` gets the text with the port in decimal.
std::wstring ExamineSqlServer(std::wstring_view text, const HostForms& forms, std::wstring& usable) {
    std::wstring_view host = text;
    std::wstring_view prefix;
    // substr stops at the end of a short text, so a host of fewer than four characters simply does
    // not match.
    if (ZQSTD::EqualsNoCase(host.substr(0, kTcpPrefix.size()), kTcpPrefix)) {
        prefix = host.substr(0, kTcpPrefix.size());
        host.remove_prefix(kTcpPrefix.size());
    }
    std::optional<uint32_t> port;
    // The port is cut off before the instance is looked for, so it has to come last: in
    // "db,1433\\sql" the port text would be "1433\\sql", which is refused. A second comma lands in
    // the port text and is refused as well.
    if (const size_t comma = host.find(kHostListSeparator); comma != std::wstring_view::npos) {
        const PortReading reading = ReadPortText(host.substr(comma + 1));
        if (!reading.why.empty())
            return ZQSTD::Format(L"the port after ',' %ls, and %ls", reading.why, kPortForms);
        port = reading.port;
        host = host.substr(0, comma);
    }
    std::wstring_view instance;
    // The first backslash splits, and a further one is refused as a character of the instance
    // name.
    const size_t slash = host.find(kInstanceSeparator);
    if (slash != std::wstring_view::npos) {
        instance = host.substr(slash + 1);
        host = host.substr(0, slash);
        if (instance.empty())
            return L"the instance name after '\\' is empty";
        if (const auto bad = std::find_if_not(instance.begin(), instance.end(), IsInstanceCharacter);
            bad != instance.end())
            return ZQSTD::Format(L"the instance name holds %ls; it is letters, digits, '_' and '$'", Named(*bad));
    }
    if (!IsLocalSqlServer(host)) {
        if (std::wstring why = WhyNoHostName(host, forms); !why.empty())
            return why;
    }
    // Put together again from the checked parts, with the port in decimal: "tcp:db\\sql,0x599"
    // becomes "tcp:db\\sql,1433".
    usable = std::wstring(prefix) + std::wstring(host);
    if (slash != std::wstring_view::npos)
        usable += kInstanceSeparator + std::wstring(instance);
    if (port)
        usable += kHostListSeparator + std::to_wstring(*port);
    return {};
}

/// Why `host` names no single server of the type, as WhyNoServer; `usable` gets what the library is to be given.
std::wstring Examine(std::wstring_view host, std::wstring_view serverType, std::wstring& usable) {
    // Comes before the other checks, so that an IPv6 address gets its own message and not a
    // complaint about ':' or '['.
    if (IsIPv6Literal(host))
        return kNoIPv6;
    const auto* forms = std::find_if(std::begin(kHostForms), std::end(kHostForms),
                                     [&](const HostForms& each) { return serverType == each.serverType; });
    if (forms == std::end(kHostForms))
        return ZQSTD::Format(L"the server type '%ls' is unknown", serverType);
    if (serverType == kDbTypeSqlServer)
        return ExamineSqlServer(host, *forms, usable);
    // Comes before the socket folder's check, so a folder with a comma in its path is refused too.
    if (host.find(kHostListSeparator) != std::wstring_view::npos)
        return ZQSTD::Format(L"for %ls the port goes after ':' (host:port), and a comma would name a list of servers",
                             serverType);
    // Set before the last checks, so it means something only when the returned reason is empty.
    usable = host;
    if (forms->socketFolder && host.starts_with(kSocketFolderStart))
        return WhyNoSocketFolder(host);
    return WhyNoHostName(host, *forms);
}

}  // namespace

std::optional<uint32_t> ReadPort(std::wstring_view text) {
    const PortReading reading = ReadPortText(text);
    if (!reading.why.empty())
        return std::nullopt;
    return reading.port;
}

// Empty for a good port. "9" gives "it reads as 9, and a port is 10 to 65535...".
std::wstring WhyNoPort(std::wstring_view text) {
    const PortReading reading = ReadPortText(text);
    return reading.why.empty() ? std::wstring() : ZQSTD::Format(L"it %ls, and %ls", reading.why, kPortForms);
}

size_t PortSeparator(std::wstring_view server, std::wstring_view serverType) {
    // The colon of "tcp:" belongs to the prefix only for SQL Server: there "tcp:db:1433" gives 6,
    // while for the other types "tcp:5432" gives 3, after a host called tcp. The result is npos
    // without a colon.
    const bool prefixed =
        serverType == kDbTypeSqlServer && ZQSTD::EqualsNoCase(server.substr(0, kTcpPrefix.size()), kTcpPrefix);
    return server.find(L':', prefixed ? kTcpPrefix.size() : 0);
}

bool IsIPv6Literal(std::wstring_view text) {
    if (text.starts_with(L'['))
        return true;
    // A zone such as "%eth0" is left out of the test, as its letters need not be hexadecimal.
    const std::wstring_view address = text.substr(0, text.find(L'%'));
    const auto colons = static_cast<size_t>(std::count(address.begin(), address.end(), L':'));
    const bool addressCharacters = std::all_of(
        address.begin(), address.end(), [](wchar_t c) { return IsHexDigit(c) || c == L':' || c == kLabelSeparator; });
    // Two colons at least tell an address from host:port, since "db:5432" consists of address
    // characters too. "::1" and "1:2:3:4:5:6:7:8" pass; "a:b:c" does not.
    return colons >= 2 && addressCharacters &&
           (address.find(L"::") != std::wstring_view::npos || colons == kIPv6FullColons);
}

std::wstring WhyNoServer(std::wstring_view host, std::wstring_view serverType) {
    std::wstring usable;
    return Examine(host, serverType, usable);
}

std::wstring UsableHost(std::wstring_view host, std::wstring_view serverType) {
    std::wstring usable;
    // Runs the same check as WhyNoServer, so a host for which that one is empty does not throw
    // here.
    if (const std::wstring why = Examine(host, serverType, usable); !why.empty())
        ZQERR_THROW(kModule, ERR_UNSUPPORTED_CONFIGURATION,
                    ZQSTD::Format(L"the host '%ls' names no single server: %ls", std::wstring(host), why));
    return usable;
}

}  // namespace ZQDB
