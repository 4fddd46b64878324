/*
 * Runs the command line tool against MariaDB servers and judges it by its exit, its output, its
 * result files and the rows the server holds afterwards. Rows are checked through the server's own
 * Sql call, so a fault in the tool cannot hide itself. The shared server keeps its tables from one
 * test to the next, so a test that writes recreates or empties its tables first. Tests about where
 * a run ends up start a second server or a listener and check that side too.
 */
#include <chrono>

#include "tests/apps/dbexec/tool.h"
#include "tests/support/files.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/network.h"

namespace support {
namespace {

class ToolOnMariaDb : public testing::Test {
protected:
    static Texts Database() {
        return {"-s", MariaDbServer::Shared().Address(), "-t", "MYSQL", "-d", MariaDbServer::kDatabase};
    }
    static Texts Login() { return {"-u", MariaDbServer::kUser, "-p", MariaDbServer::kPassword}; }

    // The trace writes this text at the start of each login attempt, so counting it counts the
    // attempts.
    static constexpr const char* kAttempt = "Starting ZQDB::DbConnStorageImpl::Create";

    MariaDbServer& server = MariaDbServer::Shared();
    Tool tool{Database() + Login()};
};

TEST_F(ToolOnMariaDb, ChangesNoValue) {
    struct Case {
        std::string type, literal, text;
    };
    // Many values sit at the edge of a type, where a detour through a narrower one would show:
    // 9007199254740993 is 2^53 + 1, the first whole number that a double cannot hold. Decimals
    // with a scale are printed with six places, fractions of a second are dropped, and a zero
    // character inside a text becomes a question mark.
    const Case cases[] = {
        {"TINYINT", "5", "5"},
        {"TINYINT", "1", "1"},
        {"SMALLINT", "-32768", "-32768"},
        {"INT UNSIGNED", "4294967295", "4294967295"},
        {"BIGINT", "-9223372036854775808", "-9223372036854775808"},
        {"BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615"},
        {"DECIMAL(10,2)", "12.75", "12.750000"},
        {"DECIMAL(30,0)", "-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"DECIMAL(20,2)", "9007199254740993.25", "9007199254740993.250000"},
        {"DOUBLE", "1.5", "1.500000"},
        {"FLOAT", "0.25", "0.250000"},
        {"DATETIME", "'1969-12-31 23:59:59'", "1969-12-31T23:59:59Z"},
        {"DATETIME(6)", "'2040-02-29 12:00:00.123456'", "2040-02-29T12:00:00Z"},
        {"DATETIME", "'0001-01-01 00:00:00'", "0001-01-01T00:00:00Z"},
        {"VARCHAR(10)", "'\xD0\xB6\xF0\x9F\x98\x80'", "\xD0\xB6\xF0\x9F\x98\x80"},
        {"TEXT", "CONCAT('a', CHAR(0), 'b')", "a?b"},
        {"TEXT", "NULL", "&lt;NULL&gt;"},
        {"VARBINARY(4)", "0x00FF", "00FF"},
        {"BLOB", "''", ""},
    };
    // Each case becomes a column, c0, c1 and so on, of a table with one row, so a single query
    // reads them all and the values come back in the order of the cases.
    std::string columns, values;
    Texts expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        columns += (i ? ", c" : "c") + std::to_string(i) + ' ' + cases[i].type;
        values += (i ? ", " : "") + cases[i].literal;
        expected.push_back(cases[i].text);
    }
    server.Sql("DROP TABLE IF EXISTS typed; CREATE TABLE typed (" + columns + "); INSERT INTO typed VALUES (" + values +
               ")");
    EXPECT_THAT(tool.Query("SELECT * FROM typed"), Succeeded());
    EXPECT_EQ(tool.Values(), expected);

    // Constants have no declared column type, so the type is whatever the server derives. 1 and 0
    // must stay numbers, and 15e-1 arrives as the double 1.5.
    EXPECT_THAT(tool.Query("SELECT 2, 42, 1, 0, -1, 12.75, 15e-1"), Succeeded());
    EXPECT_EQ(tool.Values(), (Texts{"2", "42", "1", "0", "-1", "12.750000", "1.500000"}));
}

TEST_F(ToolOnMariaDb, WritesEveryResultOfABatchAndStopsAtAFailedStatement) {
    // GO on its own line ends a batch. The script holds batches with no rows, with two selects,
    // with a procedure that returns two results, and one that fails halfway.
    const RunResult result = tool.Query(R"(
        DROP TABLE IF EXISTS kept; CREATE TABLE kept (id INT); INSERT INTO kept VALUES (1), (2)
        GO
        DROP PROCEDURE IF EXISTS two; CREATE PROCEDURE two() BEGIN SELECT 'a' AS a; SELECT 'b' AS b; END
        GO
        SELECT 'first'; SELECT id FROM kept ORDER BY id
        GO
        CALL two()
        GO
        INSERT INTO kept VALUES (3); SELECT * FROM no_such
        GO
        INSERT INTO kept VALUES (4))");
    EXPECT_THAT(result, FailedWith("no_such"));
    EXPECT_EQ(tool.ResultCount(), 6);
    // The selected rows begin at result 2, behind those of the two batches that only set things
    // up. Each select has its own result, also inside the procedure.
    EXPECT_EQ(tool.Values(2), (Texts{"first"}));
    EXPECT_EQ(tool.Values(3), (Texts{"1", "2"}));
    EXPECT_EQ(tool.Values(4), (Texts{"a"}));
    EXPECT_EQ(tool.Values(5), (Texts{"b"}));
    // The 3 was inserted before the failing select of the same batch and stays; a 4 would mean
    // that the tool went on to the next batch.
    EXPECT_EQ(server.Sql("SELECT max(id) FROM kept"), "3");
}

TEST_F(ToolOnMariaDb, RefusesAColumnItCannotReadByNameAndTypeAtItsFirstValue) {
    server.Sql(
        "DROP TABLE IF EXISTS born; CREATE TABLE born (id INT, birth_date DATE); INSERT INTO born VALUES (1, NULL)");
    EXPECT_THAT(tool.Query("SELECT * FROM born"), Succeeded()) << "a column without a value is never read";
    EXPECT_EQ(tool.Values(), (Texts{"1", "&lt;NULL&gt;"}));

    // The query is the same as before apart from the order; the first date that is not NULL is
    // what makes it fail.
    server.Sql("INSERT INTO born VALUES (2, '1953-09-02')");
    EXPECT_THAT(tool.Query("SELECT * FROM born ORDER BY id"),
                FailedWith("FAILED - 1198 ('Unsupported type 'DATE' of column 'birth_date'')\n"));
    // A computed column has no name in a table, so the message has to use the alias.
    EXPECT_THAT(tool.Query("SELECT id, TIME('10:00:00') AS `start` FROM born"),
                FailedWith("('Unsupported type 'TIME' of column 'start'')"));
}

TEST_F(ToolOnMariaDb, AConflictAfterACommittedStatementFailsTheRunInsteadOfRepeatingIt) {
    server.Sql("DROP TABLE IF EXISTS counted; CREATE TABLE counted (n INT)");
    // The insert commits by itself before SIGNAL raises the deadlock error. A rerun would insert
    // the row again and the count below would be 2.
    const RunResult result = tool.Execute(
        "INSERT INTO counted VALUES (1); SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'victim'");
    EXPECT_THAT(result, FailedWith("victim"));
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM counted"), "1");

    // Here the insert is inside an open transaction, so its row must neither remain nor be added
    // by a second attempt. The count stays at the 1 of the first run.
    EXPECT_THAT(tool.Execute("START TRANSACTION; INSERT INTO counted VALUES (2);\n"
                             "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'victim'"),
                FailedWith("victim"));
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM counted"), "1");
}

/// The MariaDB library reads a host that holds '=' as its own settings: "init-command" ran its statement once for each
/// connection of the run, and "protocol=socket;socket=..." ran the script on another server.
TEST_F(ToolOnMariaDb, RefusesAHostThatTheLibraryWouldReadAsItsSettingsAndRunsNothingAnywhere) {
    const MariaDbServer other;
    const MariaDbServer* const both[] = {&server, &other};
    for (const MariaDbServer* each : both)
        each->Sql("CREATE TABLE IF NOT EXISTS marker (v varchar(20)); DELETE FROM marker");
    // The first host would leave a row on the shared server through its own statement; the second
    // would send the script to the other server. That is why both marker tables are counted at the
    // end.
    const std::string hosts[] = {
        "host=127.0.0.1;init-command=INSERT INTO testdb.marker VALUES ('init')",
        "protocol=socket;socket=" + other.Socket(),
    };
    for (const std::string& host : hosts) {
        const Tool named(
            Texts{"-s", host + ":" + std::to_string(server.Port()), "-t", "MYSQL", "-d", MariaDbServer::kDatabase} +
            Login());
        const RunResult result = named.Execute("INSERT INTO marker VALUES ('script')");
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')")) << host;
        // The refusal comes from the check of the arguments, before the client library sees the
        // host.
        EXPECT_THAT(result.out, testing::StartsWith("Checking arguments...Invalid server name '" + host +
                                                    "': it holds '=', and MYSQL takes a DNS name"));
    }
    for (const MariaDbServer* each : both)
        EXPECT_EQ(each->Sql("SELECT COUNT(*) FROM marker"), "0");
}

/// A result that the client library cannot hold in the memory that the run may have fails as out of memory (1183),
/// not as a broken connection, and leaves no result file: the library's "Client run out of memory" (2008) is the
/// client's own, and running the statement again would need as much.
TEST_F(ToolOnMariaDb, AResultTooLargeForTheClientsMemoryFailsAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a build without the address sanitizer, whose shadow memory no address space limit leaves";
#endif
    // 500000 rows of 1000 characters are about 500 MB, far more than the limit set below allows.
    Command command = tool.CommandFor("SELECT REPEAT('x', 1000) FROM seq_1_to_500000", {"-o", tool.ResultPath()});
    // ulimit counts in units of 1024 bytes, so the tool gets about 200 MB of address space. The
    // second bash fills $0, which leaves the tool's own arguments to "$@", and exec replaces the
    // shell while the limit stays in force.
    command.argv = Texts{"bash", "-c", "ulimit -v 200000 && exec \"$@\"", "bash"} + command.argv;
    EXPECT_THAT(RunBounded(command), FailedWith("1183 ('Not enough memory')"));
    EXPECT_FALSE(Exists(tool.ResultPath()));
}

/// Each accepted form reaches the server of the port given, and no other.
TEST_F(ToolOnMariaDb, ReachesTheServerNamedByEachFormOfHost) {
    const MariaDbServer other;
    const MariaDbServer* const both[] = {&server, &other};
    for (const MariaDbServer* each : both)
        each->Sql("CREATE TABLE IF NOT EXISTS reached (host varchar(40)); DELETE FROM reached");
    // The library may treat localhost as a request for the Unix socket, which would ignore the
    // port; the port given is that of the other server, so such a run would show up in the counts.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const Tool named(
            Texts{"-s", host + ":" + std::to_string(other.Port()), "-t", "MYSQL", "-d", MariaDbServer::kDatabase} +
            Login());
        EXPECT_THAT(named.Execute("INSERT INTO reached VALUES ('" + host + "')"), Succeeded()) << host;
    }
    EXPECT_EQ(other.Sql("SELECT host FROM reached ORDER BY host"), "127.0.0.1\nlocalhost");
    // Only rows are counted on the shared server, where a table of this name may be left from
    // another test with other columns.
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM reached"), "0");
}

/// MariaDB refuses a user that does not exist as it would the account that the name falls on: with 1045, or with 1698
/// where that account logs in by the Unix socket. Either is a refused login, tried once.
TEST_F(ToolOnMariaDb, AnUnknownUserIsTriedOnceWhicheverRefusalTheServerGives) {
    // Gives unknown names an account to fall on that answers with 1698, so that both refusals can
    // occur.
    server.Sql("CREATE USER IF NOT EXISTS by_socket@'%' IDENTIFIED VIA unix_socket");
    // The server's own client tells which refusal each name gets.
    const auto refusal = [&](const std::string& user) {
        const RunResult result =
            support::Run({.argv = {"mariadb", "--no-defaults", "-h", MariaDbServer::kHost, "-P",
                                   std::to_string(server.Port()), "-u", user, "-pwrong", "-e", "SELECT 1"}});
        // Keeps the first ten characters, such as ERROR 1045, and drops the rest of the message.
        return result.err.substr(0, std::string("ERROR 1045").size());
    };
    std::vector<std::string> users;
    int each[2] = {0, 0};
    // Which refusal a name gets is known only by trying, so names are tried until there are two of
    // each kind, 500 at most. If nobody_0 to nobody_2 all give 1045, the third is passed over.
    for (int n = 0; n < 500 && users.size() < 4; ++n) {
        const std::string user = "nobody_" + std::to_string(n);
        const std::string code = refusal(user);
        const int kind = code == "ERROR 1698" ? 1 : code == "ERROR 1045" ? 0 : -1;
        // Stops the test at a third kind of answer, before kind is used as an index.
        ASSERT_NE(kind, -1) << user << ": " << code;
        if (each[kind] < 2) {
            ++each[kind];
            users.push_back(user);
        }
    }
    ASSERT_EQ(users.size(), 4U) << "two names of each refusal";
    for (const std::string& user : users) {
        const Tool unknown(Database() + Texts{"-u", user, "-p", "wrong"});
        const std::string trace = unknown.Path("trace.log");
        EXPECT_THAT(unknown.Execute("SELECT 1", {"-tl", "1", "-tf", trace}),
                    FailedWith("1965 ('No access to the database')"))
            << user;
        const std::string traced = ReadFile(trace);
        size_t attempts = 0;
        // Moving on by one character after each match counts every occurrence; with no match the
        // count stays 0, which fails as well.
        for (size_t at = traced.find(kAttempt); at != std::string::npos; at = traced.find(kAttempt, at + 1))
            ++attempts;
        EXPECT_EQ(attempts, 1U) << user;
    }
}

TEST_F(ToolOnMariaDb, AWrongPasswordIsTriedOnce) {
    const Tool wrong(Database() + Texts{"-u", MariaDbServer::kUser, "-p", "wrong"});
    // Measures the whole run, the start of the process included, so the limit of two seconds
    // leaves room for that but not for a long wait between attempts.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(wrong.Execute("SELECT 1"), FailedWith("1965 ('No access to the database')"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no pause for another attempt";
}

/// The MariaDB client library reads a port and a socket of its variables at its start, for a connect that names
/// none, and option files in the folders that they name: none of them sends a run elsewhere.
TEST_F(ToolOnMariaDb, RunsOnTheServerNamedWhateverTheClientLibrarysVariablesSay) {
    server.Sql("DROP TABLE IF EXISTS reached; CREATE TABLE reached (n INT)");
    // Stands where the variables and the option file point. It records whether anyone connected,
    // so a diverted run is noticed even if it later reached the right server.
    const SilentListener elsewhere;
    const std::string port = std::to_string(elsewhere.Port());
    WriteFile(tool.Path("my.cnf"), "[client]\nhost=127.0.0.1\nport=" + port + "\nprotocol=TCP\n");
    const std::string socket = tool.Path("nowhere.sock");
    // The first names a port, the next two a socket path where nothing listens, and the last two
    // the folder that holds the my.cnf written above.
    const std::string redirections[] = {
        "MYSQL_TCP_PORT=" + port,      "MYSQL_UNIX_PORT=" + socket,     "MARIADB_UNIX_PORT=" + socket,
        "MYSQL_HOME=" + tool.Path(""), "MARIADB_HOME=" + tool.Path(""),
    };
    for (const std::string& variable : redirections) {
        // A new tool for each variable keeps the earlier ones from adding up, so a failure points
        // to the one named in the message.
        Tool redirected{Database() + Login()};
        redirected.SetVariable(variable);
        EXPECT_THAT(redirected.Execute("INSERT INTO reached VALUES (1)"), Succeeded()) << variable;
    }
    // Each run adds one row, so five variables must give exactly 5: fewer would mean a run that
    // went elsewhere, more a statement that was repeated.
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM reached"), std::to_string(std::size(redirections)));
    EXPECT_FALSE(elsewhere.WasReached());
}

}  // namespace
}  // namespace support
