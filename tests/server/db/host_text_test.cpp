/*
 * Checks, with tables of inputs and no server connection, how the text of a host, a port and a
 * server address is judged before it is used. The functions under test come in pairs that must
 * agree: one returns the usable value or refuses it, the other returns the reason as text, empty
 * when there is nothing to refuse. The reason for a bad port is worded once and turns up both on
 * its own and inside the reason for a SQL Server host. The last two tests cover the colon, which
 * can end a host, belong to a "tcp:" prefix or be part of an IPv6 address.
 */
#include "server/db/host_text.h"

#include <gmock/gmock.h>

#include "server/db/connection_data.h"
#include "std/conv/conv.h"
#include "tests/support/errors.h"

namespace ZQDB {
namespace {

// One row of a host table. The tests of accepted forms read `usable` as the verdict as well as the
// expected text; the test of messages leaves it null and uses only the other two fields.
struct HostCase {
    const wchar_t* serverType;
    // For SQL Server this may also carry a "tcp:" prefix, an instance name and a port after a
    // comma.
    const wchar_t* host;

    /// What the client library is given; null for a host that is refused.
    const wchar_t* usable = nullptr;
};

TEST(HostText, TakesTheFormsOfItsServerTypeAndNothingElse) {
    const wchar_t* const pg = kDbTypePostgres;
    const wchar_t* const my = kDbTypeMySql;
    const wchar_t* const ms = kDbTypeSqlServer;
    // A SQL Server port is rewritten in decimal while the rest of the host keeps its spelling and
    // case: 0x599 is 5*256 + 9*16 + 9 = 1433, and octal 02631 is 1024 + 384 + 24 + 1 = 1433. The
    // same text can pass for one type and fail for another: a comma introduces a port for SQL
    // Server but is refused for the other two.
    const HostCase cases[] = {
        {pg, L"db1.example.com", L"db1.example.com"},
        {my, L"Db_1-a.example.com.", L"Db_1-a.example.com."},
        {pg, L"localhost", L"localhost"},
        {my, L"127.0.0.1", L"127.0.0.1"},
        {pg, L"255.255.255.0", L"255.255.255.0"},
        {pg, L"/var/run/postgresql", L"/var/run/postgresql"},
        {pg, L"/tmp/a folder;x=y", L"/tmp/a folder;x=y"},
        {ms, L"db1", L"db1"},
        {ms, L"db1,1433", L"db1,1433"},
        {ms, L"db1,0x7b5e", L"db1,31582"},
        {ms, L"db1,02631", L"db1,1433"},
        {ms, L".", L"."},
        {ms, L".\\SQLEXPRESS", L".\\SQLEXPRESS"},
        {ms, L"(LOCAL),1433", L"(LOCAL),1433"},
        {ms, L"tcp:10.0.0.7\\Inst_2$,0x599", L"tcp:10.0.0.7\\Inst_2$,1433"},
        {ms, L"TCP:db1,1433", L"TCP:db1,1433"},
        // What the MariaDB library reads as its own settings, and libpq and it as a list of servers.
        {my, L"host=127.0.0.1;init-command=INSERT INTO marker VALUES ('x')", nullptr},
        {my, L"protocol=socket;socket=/run/other.sock", nullptr},
        {pg, L"127.0.0.1,127.0.0.2", nullptr},
        {my, L"db1,3306", nullptr},
        {pg, L"/tmp,/run", nullptr},
        // A socket folder only where the library takes one; the MySQL backend speaks TCP alone.
        {my, L"/var/run/mysqld", nullptr},
        {ms, L"/tmp", nullptr},
        {pg, L"/tmp\n/x", nullptr},
        {pg, L"@abstract", nullptr},
        // What the resolver reads as another address than the one it looks like.
        {pg, L"010.0.0.1", nullptr},
        {pg, L"127.1", nullptr},
        {my, L"0x7f.0.0.1", nullptr},
        {my, L"2130706433", nullptr},
        {pg, L"256.0.0.1", nullptr},
        {pg, L"1.2.3.4.", nullptr},
        {pg, L"::1", nullptr},
        {my, L"fe80::1%eth0", nullptr},
        {ms, L"1:2:3:4:5:6:7:8", nullptr},
        {pg, L"[::1]", nullptr},
        {pg, L"", nullptr},
        {pg, L".db", nullptr},
        {my, L"a..b", nullptr},
        {pg, L"caf\u00E9.example", nullptr},
        {my, L"db 1", nullptr},
        {ms, L"db,9", nullptr},
        {ms, L"db,65536", nullptr},
        {ms, L"db,", nullptr},
        {ms, L"db,1433,1433", nullptr},
        {ms, L"db, 1433", nullptr},
        {ms, L"db,+1433", nullptr},
        {ms, L"tcp:", nullptr},
        {ms, L"db:1433", nullptr},
        {ms, L",1433", nullptr},
        {ms, L"db\\", nullptr},
        {ms, L"db\\in-st", nullptr},
        {ms, L"db\\a\\b", nullptr},
        {ms, L"db;Database=other", nullptr},
        {ms, L"db]\n[global", nullptr},
    };
    for (const auto& [serverType, host, usable] : cases) {
        // The verdict depends on type and host together, so a failure names both.
        const std::string shown = ZQSTD::WideToUtf8(serverType) + " '" + ZQSTD::WideToUtf8(host) + "'";
        // The reason must be empty exactly for the hosts that `UsableHost` accepts; a reason for
        // an accepted host, or none for a refused one, fails here.
        EXPECT_EQ(WhyNoServer(host, serverType).empty(), usable != nullptr) << shown;
        if (usable)
            EXPECT_EQ(UsableHost(host, serverType), usable) << shown;
        else
            EXPECT_ERROR(ERR_UNSUPPORTED_CONFIGURATION, UsableHost(host, serverType)) << shown;
    }
}

/// What a port is said to be, after what does not fit.
const std::wstring kPortForms =
    L"a port is 10 to 65535: decimal digits, '0x' and hexadecimal digits, or '0' and octal digits";

// Whole messages are compared, so a change to the wording or to the list of forms a server type
// takes has to be made here too.
TEST(HostText, NamesWhatDoesNotFitAndTheFormsExpected) {
    // Control characters are shown by code point, as U+0009 for a tab, while printable ones are
    // quoted as they are. The forms listed after the offending character differ by server type.
    const std::pair<HostCase, std::wstring> cases[] = {
        {{kDbTypeMySql, L"a=b"},
         L"it holds '=', and MYSQL takes a DNS name (letters, digits, '-', '.', '_') or an IPv4 address"},
        {{kDbTypePostgres, L"a\tb"},
         L"it holds U+0009, and POSTGRES takes a DNS name (letters, digits, '-', '.', '_'), an IPv4 address or a "
         L"socket folder ('/...')"},
        {{kDbTypeSqlServer, L"a b"},
         L"it holds ' ', and MSSQLSRV takes a DNS name (letters, digits, '-', '.', '_'), an IPv4 address, '.' or "
         L"'(local)', then '\\instance' and ',port' where needed"},
        {{kDbTypeSqlServer, L"db\\in-st"}, L"the instance name holds '-'; it is letters, digits, '_' and '$'"},
        {{kDbTypeSqlServer, L"db,0"}, L"the port after ',' reads as 0, and " + kPortForms},
        {{kDbTypeSqlServer, L"db, 1433"}, L"the port after ',' holds ' ', and " + kPortForms},
        {{kDbTypePostgres, L"/tmp\x7F"}, L"the socket folder holds U+007F"},
        {{kDbTypePostgres, L"::1"}, L"IPv6 addresses are not taken; give a DNS name or an IPv4 address"},
        {{kDbTypeMySql, L"10.0.0.01"},
         L"an IPv4 address is four numbers from 0 to 255, in decimal without leading zeros"},
    };
    for (const auto& [given, why] : cases)
        EXPECT_EQ(WhyNoServer(given.host, given.serverType), why) << ZQSTD::WideToUtf8(given.host);
    // The exception wraps the same reason as the first row above, putting the refused host in
    // front of it.
    EXPECT_EQ(support::MessageOf([] { UsableHost(L"a=b", kDbTypeMySql); }),
              L"Unsupported DB configuration: the host 'a=b' names no single server: it holds '=', and MYSQL takes a "
              L"DNS name (letters, digits, '-', '.', '_') or an IPv4 address");
}

/// A port is its digits after the prefix of their base, and nothing more: no sign, no white space, which the C
/// library's number readers pass over. A refused one is told by what does not fit.
TEST(HostText, ReadsAPortAsItsDigitsInTheBaseOfItsPrefixWithinItsRange) {
    // Both ends of the range, 10 and 65535, are accepted, and the prefix is taken in either case:
    // "0X10" is 16.
    const std::pair<const wchar_t*, std::optional<uint32_t>> read[] = {
        {L"10", 10}, {L"65535", 65535}, {L"0x7b5e", 31582}, {L"0X10", 16}, {L"02631", 1433}, {L"0xffff", 65535},
    };
    for (const auto& [text, port] : read) {
        EXPECT_EQ(ReadPort(text), port) << ZQSTD::WideToUtf8(text);
        // An accepted port must also have no reason against it, so the two functions cannot drift
        // apart.
        EXPECT_EQ(WhyNoPort(text), L"") << ZQSTD::WideToUtf8(text);
    }
    // The range applies to the value after conversion, not to the digits as written: "010" is
    // octal 8 and falls below 10. 4294968729 is 2^32 + 1433, so a reader that wrapped at 32 bits
    // would take it for port 1433; the row of nines does not fit in 64 bits either. Both must be
    // told as too large.
    const std::pair<const wchar_t*, const wchar_t*> refused[] = {
        {L"9", L"reads as 9"},
        {L"010", L"reads as 8"},
        {L"0", L"reads as 0"},
        {L"65536", L"reads as more than 65535"},
        {L"4294968729", L"reads as more than 65535"},
        {L"99999999999999999999999", L"reads as more than 65535"},
        {L"", L"is empty"},
        {L"0x", L"has no digits after '0x'"},
        {L"12a", L"holds 'a'"},
        {L"09", L"holds '9' after its leading '0', which makes it octal"},
        {L"-1433", L"holds '-'"},
        {L"+43995", L"holds '+'"},
        {L" 43995", L"holds ' '"},
        {L"\t43995", L"holds U+0009"},
        {L"43995 ", L"holds ' '"},
        {L"0x 10", L"holds ' '"},
        {L"1433,1434", L"holds ','"},
    };
    for (const auto& [text, why] : refused) {
        EXPECT_EQ(ReadPort(text), std::nullopt) << ZQSTD::WideToUtf8(text);
        // The table holds just the part that differs; the lead-in "it " and the list of port forms
        // are the same for each refusal.
        EXPECT_EQ(WhyNoPort(text), L"it " + std::wstring(why) + L", and " + kPortForms) << ZQSTD::WideToUtf8(text);
    }
}

/// SQL Server's "tcp:" is part of its host, so that "tcp:host,port" keeps its comma's port; for the other types, and
/// without the prefix, the first ':' comes before the port.
TEST(HostText, FindsThePortAfterTheColonThatIsNoPartOfTheHost) {
    // `colon` is a zero-based index into `server`, or npos where no colon introduces a port. In
    // "TCP:db:1433" the colon at 3 belongs to the prefix, in whatever case it is written, so the
    // answer is 6. An empty server type gets no such exception and yields 3.
    const struct {
        const wchar_t* serverType;
        const wchar_t* server;
        size_t colon;
    } cases[] = {
        {kDbTypeSqlServer, L"tcp:db,1433", std::wstring_view::npos},
        {kDbTypeSqlServer, L"TCP:db:1433", 6},
        {kDbTypeSqlServer, L"db:1433", 2},
        {kDbTypeSqlServer, L"tcp", std::wstring_view::npos},
        {kDbTypePostgres, L"tcp:5432", 3},
        {kDbTypeMySql, L"tcp:db:3306", 3},
        {L"", L"tcp:db,1433", 3},
    };
    for (const auto& [serverType, server, colon] : cases)
        EXPECT_EQ(PortSeparator(server, serverType), colon) << ZQSTD::WideToUtf8(server);
}

// Both kinds of text contain colons, so the mere presence of one cannot decide.
TEST(HostText, TellsAnIPv6AddressFromAHostWithAPort) {
    // "::1:5432" counts as an address, since without brackets its last group cannot be told from a
    // port. "a:b:c" does not, although its parts are hexadecimal digits: it has neither eight
    // groups nor a "::" to stand for the absent ones.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"::1", true},
        {L"::1:5432", true},
        {L"[::1]:5432", true},
        {L"fe80::1%eth0", true},
        {L"1:2:3:4:5:6:7:8", true},
        {L"::ffff:10.0.0.1", true},
        {L"h:5432", false},
        {L"a:b:c", false},
        {L"db1:0x10", false},
        {L"", false},
    };
    for (const auto& [text, isIPv6] : cases)
        EXPECT_EQ(IsIPv6Literal(text), isIPv6) << ZQSTD::WideToUtf8(text);
}

}  // namespace
}  // namespace ZQDB
