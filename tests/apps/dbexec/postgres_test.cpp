#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/descriptor.h"
#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/cutting_proxy.h"
#include "tests/support/network.h"
#include "tests/support/planted.h"

namespace support {
namespace {

using namespace std::literals;
using testing::HasSubstr;
using testing::Not;

class ToolOnPostgres : public testing::Test {
protected:
    PostgresServer& server = PostgresServer::Shared();
    Tool tool{PostgresDatabase() + PostgresLogin()};
};

constexpr mode_t kSharedModes[] = {01777, 0777};

/// A batch that runs until the table `gate` has a row, which the test inserts when it lets the run go on.
std::string GatedBatch(const std::string& gate) {
    return "DO $$ BEGIN WHILE NOT EXISTS (SELECT FROM " + gate + ") LOOP PERFORM pg_sleep(0.01); END LOOP; END $$";
}

/// Whether the server comes to run the gated batch of `gate`, which a log shows only once the batch has ended.
bool RunsGatedBatch(const PostgresServer& server, const std::string& gate) {
    return WaitUntil([&] {
        return server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'DO %" + gate + "%'") == "1";
    });
}

/// The command killed after 20 s, for a Child.
Command Bounded(Command command) {
    command.argv = Texts{"timeout", "-s", "KILL", "20"} + command.argv;
    return command;
}

TEST_F(ToolOnPostgres, WritesNumberedFilesAndStopsAtTheFirstFailure) {
    const RunResult result = tool.Query(R"(
        CREATE TABLE kept (id int, "a<b" text); INSERT INTO kept VALUES (1, 'x&"y'), (2, NULL)
        GO
        SELECT 'dropped'; SELECT * FROM kept ORDER BY id
        GO
        INSERT INTO kept VALUES (3); SELECT 1 / 0
        GO
        INSERT INTO kept VALUES (4))");

    const std::string batch = "Executing query...OK\nSaving results...\n... saving results\n";
    EXPECT_THAT(result, FailedWith("division by zero"));
    EXPECT_THAT(result.out, testing::StartsWith("Checking arguments...OK\nInitializing basic libraries...OK\n"
                                                "Connecting database server...OK\nExecuting batches...\n" +
                                                batch + batch + "Executing query...FAILED - "));
    const std::string header = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n";
    EXPECT_EQ(ReadFile(tool.ResultPath(0)), header + "</data>");
    EXPECT_EQ(ReadFile(tool.ResultPath(1)), header + R"(<record>
 <field name="id" value="1" />
 <field name="a&lt;b" value="x&amp;&quot;y" />
</record>
<record>
 <field name="id" value="2" />
 <field name="a&lt;b" value="&lt;NULL&gt;" />
</record>
</data>)");
    EXPECT_EQ(tool.ResultCount(), 2);
    EXPECT_EQ(server.Sql("SELECT max(id) FROM kept"), "2");
}

TEST_F(ToolOnPostgres, RunsCommandsFromAPipeWithoutWritingFiles) {
    const RunResult result =
        support::Run({Texts{"sh", "-c", R"(printf '\357\273\277CREATE TABLE piped () GO SELECT 1\0\0' | "$@")", "sh",
                            Tool::Program(), "-i", "/dev/stdin"} +
                      PostgresDatabase() + PostgresLogin()});
    EXPECT_THAT(result, Succeeded());
    EXPECT_THAT(result.out, testing::EndsWith("Executing batches...\nExecuting command...OK\nExecuting command...OK\n"
                                              "... executing batches OK\n"));
    EXPECT_EQ(server.Sql("SELECT count(*) FROM piped"), "0");
}

TEST_F(ToolOnPostgres, ChangesNoValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"7::smallint", "7"},
        {"-9223372036854775807", "-9223372036854775807"},
        {"9007199254740993.25", "9007199254740993.250000"},
        {"1.5::float8", "1.500000"},
        {"true", "1"},
        {"timestamp '1969-12-31 23:59:59.9'", "1969-12-31T23:59:59Z"},
        {"timestamp '0001-01-01'", "0001-01-01T00:00:00Z"},
        {"timestamp '9999-12-31 23:59:59'", "9999-12-31T23:59:59Z"},
        {"timestamp 'infinity'", "infinity"},
        {"'\\x00ff'::bytea", "00FF"},
        {"''::bytea", ""},
        {"'ж😀' || chr(1) || chr(65534)", "ж😀??"},
    };
    std::string script = "SELECT 0 AS \"__rs_arrNames\"";
    Texts expected;
    for (const auto& [expression, text] : cases) {
        script += ", " + expression;
        expected.push_back(text);
    }
    tool.SetVariable("TZ=XYZ-5");
    EXPECT_THAT(tool.Query(script), Succeeded());
    EXPECT_EQ(tool.Values(), expected);
}

TEST_F(ToolOnPostgres, FollowsTheUsersLocale) {
    ASSERT_THAT(support::Run({{"localedef", "-i", "ru_RU", "-f", "KOI8-R", tool.Path("ru")}}), Succeeded());
    tool.SetVariable("LOCPATH=" + tool.Path(""));
    tool.SetVariable("LC_ALL=ru");
    tool.SetVariable("ASAN_OPTIONS=detect_leaks=0");  // glibc's newlocale leaks its copy of LOCPATH
    for (const char* script : {"SELECT 1.5::float8, 2.25, '\xD6'", "\xEF\xBB\xBFSELECT 1.5::float8, 2.25, 'ж'"}) {
        EXPECT_THAT(tool.Query(script), Succeeded());
        EXPECT_EQ(tool.Values(), (Texts{"1,500000", "2,250000", "ж"}));
    }
}

TEST_F(ToolOnPostgres, FollowsOnlyPlainTableNamesAndNoCycle) {
    server.Sql(R"(CREATE TABLE victim ();
                  CREATE TABLE leaf AS SELECT 'leaf' AS v;
                  CREATE TABLE branch AS SELECT 'branch' AS v, '{public.leaf, branch}'::text AS "__rs_arrNames")");
    const RunResult result =
        tool.Query(R"(SELECT 'root', '{branch,leaf;drop/**/table/**/victim,,absent,leaf}'::text AS "__rs_arrNames")");

    EXPECT_THAT(result, Succeeded());
    EXPECT_THAT(result.out, HasSubstr("Saving results...\nWriting __rs_arrNames...\nReading branch...\n"
                                      "Writing __rs_arrNames...\nReading public.leaf...\n... OK reading public.leaf\n"
                                      "Reading branch...\nFAILED - 1193 ('Table 'branch' refers back to itself')\n"
                                      "...OK writing __rs_arrNames\n... OK reading branch\n"
                                      "Reading leaf;drop/**/table/**/victim...\nFAILED - 1187 ("));
    EXPECT_THAT(result.out, HasSubstr("Reading absent...\nFAILED - "));
    ASSERT_EQ(tool.ResultCount(), 4);
    EXPECT_EQ(tool.Values(0) + tool.Values(1) + tool.Values(2) + tool.Values(3),
              (Texts{"root", "branch", "leaf", "leaf"}));
    EXPECT_EQ(server.Sql("SELECT count(*) FROM victim"), "0");

    std::filesystem::remove(tool.ResultPath(1));
    std::filesystem::create_directory(tool.ResultPath(1));
    EXPECT_THAT(tool.Query(R"(SELECT '{leaf}'::text AS "__rs_arrNames")"), FailedWith("exists"));
}

TEST_F(ToolOnPostgres, RunsNothingOfAScriptThatItCannotReadWhole) {
    const std::pair<std::string, std::string> cases[] = {
        {"CREATE TABLE half () GO \0 DROP TABLE half"s, "has text after a NUL byte"},
        {"\xFF\xFES\0E\0L\0"s, "has text after a NUL byte"},
        {"CREATE TABLE half () GO SELECT '\xD6'", "is not valid UTF-8 text"},
    };
    for (const auto& [script, reason] : cases)
        EXPECT_THAT(tool.Execute(script), FailedWith(reason));
    EXPECT_EQ(server.Sql("SELECT to_regclass('half')"), "");

    // Junk, with NUL bytes and without, and junk that is text but no SQL.
    std::mt19937 random;
    std::string junk(1 << 16, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    EXPECT_THAT(tool.Execute(junk), FailedWith("has text after a NUL byte"));
    std::replace(junk.begin(), junk.end(), '\0', '\x80');
    EXPECT_THAT(tool.Execute(junk), FailedWith("is not valid UTF-8 text"));
    EXPECT_THAT(tool.Execute("\x01\x7F\xC2\x80 GO \x1B[2J"), FailedWith("syntax error"));
    EXPECT_THAT(tool.Execute("", {"-i", tool.Path("absent.sql")}), FailedWith("absent.sql"));
    EXPECT_THAT(tool.Execute("", {"-i", tool.Path("")}), FailedWith(""));
}

TEST_F(ToolOnPostgres, ReadsARelativeScriptInTheProgramsFolderAndNamesItWhenItIsMissing) {
    std::filesystem::copy_file(Tool::Program(), tool.Path("dbexec2"));
    WriteFile(tool.Path("here.sql"), "SELECT 'here'");
    const auto run = [&](const std::string& script) {
        Command command =
            tool.CommandWith(Texts{"-i", script, "-o", tool.ResultPath()} + PostgresDatabase() + PostgresLogin());
        command.argv.front() = tool.Path("dbexec2");
        return support::Run(command);
    };
    EXPECT_THAT(run("here.sql"), Succeeded());
    EXPECT_EQ(tool.Values(), (Texts{"here"}));
    const std::string folder = std::filesystem::canonical(tool.Path("")).string();
    EXPECT_THAT(run("gone.sql"), FailedWith("'" + folder + "/gone.sql'"));
}

TEST_F(ToolOnPostgres, FailsWhenAResultCannotBeWritten) {
    EXPECT_THAT(tool.Execute("SELECT 1", {"-o", "/dev/full"}), FailedWith("No space left on device"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_THAT(tool.Execute("SELECT 1", {"-o", tool.Path("absent/r.xml")}), FailedWith("No such file or directory"));

    // As "nobody" when root, for whom no mode bit denies; from a copy, as the build may lie where nobody may go.
    const std::string locked = tool.Path("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    std::filesystem::copy_file(Tool::Program(), tool.Path("dbexec2"));
    GiveToUnprivilegedUser(tool.Path(""));
    Command denied = tool.CommandFor("SELECT 1", {"-o", locked + "/r.xml"});
    denied.argv.front() = tool.Path("dbexec2");
    denied.unprivileged = true;
    EXPECT_THAT(support::Run(denied), FailedWith("Permission denied"));
    EXPECT_FALSE(Exists(locked + "/r.xml"));
    // Nor may that user remove what root left at a numbered name in a sticky folder: the run fails, bounded.
    const std::string sticky = SharedFolder(tool, "sticky", 01777);
    ASSERT_EQ(::mkfifo((sticky + "/r-1.xml").c_str(), 0), 0);
    ASSERT_EQ(::chmod((sticky + "/r-1.xml").c_str(), 0666), 0);
    Command kept = tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", sticky + "/r.xml"});
    kept.argv.front() = tool.Path("dbexec2");
    kept.unprivileged = true;
    EXPECT_THAT(RunBounded(kept), FailedWith("Permission denied"));
    EXPECT_TRUE(IsStillPlanted(sticky + "/r-1.xml", Planted::Fifo));

    // A disk that fills after the first megabytes, on a file system of this process's own.
    const std::string disk = tool.Path("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    Command full = tool.CommandFor("SELECT repeat('x', 1000) FROM generate_series(1, 5000)", {"-o", disk + "/r.xml"});
    full.argv = Texts{"unshare",
                      "--user",
                      "--map-root-user",
                      "--mount",
                      "sh",
                      "-c",
                      R"(mount -t tmpfs -o size=2m none "$0" && exec "$@")",
                      disk} +
                full.argv;
    EXPECT_THAT(support::Run(full), FailedWith("No space left on device"));

    Command limited = tool.CommandFor("SELECT repeat('x', 100000)", {"-o", tool.ResultPath()});
    limited.argv = Texts{"prlimit", "--fsize=10000"} + limited.argv;
    EXPECT_THAT(support::Run(limited), FailedWith("File too large"));
    EXPECT_FALSE(Exists(tool.ResultPath()));
    // Reached through a link of the user's, the file is emptied rather than left cut, as the link stays.
    std::filesystem::create_symlink(tool.Path("target.xml"), tool.Path("link.xml"));
    Command throughLink = tool.CommandFor("SELECT repeat('x', 100000)", {"-o", tool.Path("link.xml")});
    throughLink.argv = Texts{"prlimit", "--fsize=10000"} + throughLink.argv;
    EXPECT_THAT(support::Run(throughLink), FailedWith("File too large"));
    EXPECT_EQ(ReadFile(tool.Path("target.xml")), "");
}

TEST_F(ToolOnPostgres, WritesThroughAFifoAndAroundAClosedConsole) {
    ASSERT_EQ(::mkfifo(tool.Path("fifo").c_str(), 0600), 0);
    Child reader([&] { return ReadFile(tool.Path("fifo")).ends_with("</record>\n</data>") ? 0 : 1; });
    EXPECT_THAT(tool.Execute("SELECT 1", {"-o", tool.Path("fifo")}), Succeeded());
    EXPECT_EQ(reader.Wait(), 0);

    Command mute = tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", tool.ResultPath()});
    mute.argv = Texts{"sh", "-c", R"("$@" >&-)", "sh"} + mute.argv;
    EXPECT_THAT(support::Run(mute), Succeeded());
    EXPECT_EQ(tool.Values(1), Texts{"2"});
}

TEST_F(ToolOnPostgres, ReplacesALinkOrAPipeOfAnotherUserAtAResultName) {
    const Intruder intruder;
    int round = 0;
    for (const mode_t mode : kSharedModes) {
        for (const Planted kind : {Planted::Link, Planted::Fifo}) {
            for (const int planted : {0, 1}) {
                const std::string folder = SharedFolder(tool, "shared" + std::to_string(round++), mode);
                const std::string names[] = {folder + "/r.xml", folder + "/r-1.xml"};
                SCOPED_TRACE(names[planted] + " " + NameOf(kind));
                intruder.PlantAsOtherUser(names[planted], kind);

                EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", names[0]})), Succeeded());
                EXPECT_TRUE(intruder.VictimIsUntouched());
                // A pipe left in place would block the reading here.
                for (const int number : {0, 1}) {
                    EXPECT_THAT(IsRegularFile(names[number]) ? ReadFile(names[number]) : "not a file",
                                HasSubstr("value=\"" + std::to_string(number + 1) + "\""));
                }
            }
        }
    }
}

TEST_F(ToolOnPostgres, WritesThroughALinkOrAPipeOfItsOwnOnlyAtTheGivenName) {
    const Intruder intruder;
    int round = 0;
    for (const mode_t mode : kSharedModes) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        const std::string folder = SharedFolder(tool, "shared" + std::to_string(round++), mode);
        const std::string given = folder + "/r.xml";
        const std::string derived = folder + "/r-1.xml";
        const std::string own = tool.Path("own" + std::to_string(round) + ".xml");
        WriteFile(own, "an earlier run's");
        std::filesystem::create_symlink(own, given);
        intruder.Plant(derived, Planted::Link);
        EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", given})), Succeeded());
        EXPECT_TRUE(IsStillPlanted(given, Planted::Link));
        EXPECT_THAT(ReadFile(own), testing::EndsWith("value=\"1\" />\n</record>\n</data>"));
        EXPECT_TRUE(intruder.VictimIsUntouched());
        EXPECT_TRUE(IsRegularFile(derived));

        std::filesystem::remove(given);
        ASSERT_EQ(::mkfifo(given.c_str(), 0600), 0);
        Child reader([&] { return ReadFile(given).ends_with("</record>\n</data>") ? 0 : 1; });
        EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1", {"-o", given})), Succeeded());
        EXPECT_EQ(reader.Wait(), 0);
        // Nobody reads: the run does not wait for a reader that may never come.
        EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1", {"-o", given})),
                    FailedWith("(Broken pipe)') occured while opening file '" + given + "'"));
        EXPECT_TRUE(IsStillPlanted(given, Planted::Fifo));
    }
    const RunResult toConsole = tool.Execute("SELECT 'shown'", {"-o", "/dev/stdout"});
    EXPECT_THAT(toConsole, Succeeded());
    EXPECT_THAT(toConsole.out, HasSubstr("value=\"shown\""));
}

TEST_F(ToolOnPostgres, TellsOnStandardErrorWhyItFailedWhenTheLogCannotBeWritten) {
    const Tool refused{PostgresDatabase() + Texts{"-u", PostgresServer::kUser, "-p", "wrong"}};
    const RunResult lost = refused.Execute("SELECT 1", {"-logfile", "/dev/full"});
    EXPECT_EQ(lost.status, 4);
    EXPECT_EQ(lost.out, "");
    EXPECT_THAT(lost.err, HasSubstr("Connecting database server...FAILED - "));
    EXPECT_THAT(lost.err, HasSubstr("password authentication failed"));

    const RunResult logged = refused.Execute("SELECT 1", {"-logfile", refused.Path("log")});
    EXPECT_EQ(logged.status, 4);
    EXPECT_EQ(logged.out + logged.err, "");
    EXPECT_THAT(ReadFile(refused.Path("log")), HasSubstr("password authentication failed"));
}

/// libpq reads SQL Server's "host,port" as a list of two hosts on one port, the default or the one after ':', and
/// connects to the first that answers: with "-s 127.0.0.1,A:B" the server on B took the script.
TEST_F(ToolOnPostgres, RefusesAServerNamedAsHostCommaPortAndRunsNothingAnywhere) {
    const PostgresServer other;
    const PostgresServer* const both[] = {&server, &other};
    for (const PostgresServer* each : both)
        each->Sql("CREATE TABLE IF NOT EXISTS marks (n int)");
    const std::string named = std::string(PostgresServer::kHost) + "," + std::to_string(server.Port());
    for (const std::string& given : {named, named + ":" + std::to_string(other.Port())}) {
        const Tool commaTool{Texts{"-s", given, "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin()};
        const RunResult result = commaTool.Execute("INSERT INTO marks VALUES (1)");
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')"));
        EXPECT_THAT(result.out, testing::StartsWith("Checking arguments...Invalid server name '" + named +
                                                    "': for POSTGRES the port goes after ':' (host:port)"));
    }
    for (const PostgresServer* each : both)
        EXPECT_EQ(each->Sql("SELECT count(*) FROM marks"), "0");
}

/// Each accepted form reaches the server it names, and no other; the resolver's shortened and octal forms of an
/// address, which reached it too, are refused, and so is a port with a sign or white space before it.
TEST_F(ToolOnPostgres, ReachesTheServerNamedByEachFormOfHostAndRefusesTheRest) {
    const PostgresServer other;
    const PostgresServer* const both[] = {&server, &other};
    for (const PostgresServer* each : both)
        each->Sql("CREATE TABLE IF NOT EXISTS reached (host text); DELETE FROM reached");
    const std::string port = ":" + std::to_string(other.Port());
    for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost"), other.SocketFolder()}) {
        const Tool named{Texts{"-s", host + port, "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin()};
        EXPECT_THAT(named.Execute("INSERT INTO reached VALUES ('" + host + "')"), Succeeded()) << host;
    }
    EXPECT_EQ(other.Sql("SELECT count(*) FROM reached"), "3");

    const std::pair<std::string, std::string> refused[] = {
        {"127.0.0.01", "an IPv4 address is four numbers from 0 to 255, in decimal without leading zeros."},
        {"127.1", "an IPv4 address is four numbers from 0 to 255, in decimal without leading zeros."},
        {"localhost;sslmode=disable",
         "it holds ';', and POSTGRES takes a DNS name (letters, digits, '-', '.', '_'), an "
         "IPv4 address or a socket folder ('/...')."},
    };
    for (const auto& [host, why] : refused) {
        const Tool named{Texts{"-s", host + port, "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin()};
        const RunResult result = named.Execute("INSERT INTO reached VALUES ('" + host + "')");
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')")) << host;
        EXPECT_THAT(result.out, testing::StartsWith("Checking arguments...Invalid server name '" + host + "': " + why));
    }
    // A port is its digits alone: what the C library's number readers pass over is refused.
    const std::string digits = std::to_string(other.Port());
    const std::pair<std::string, std::string> refusedPorts[] = {
        {" " + digits, "it holds ' '"}, {"\t" + digits, "it holds U+0009"}, {"+" + digits, "it holds '+'"}};
    for (const auto& [given, why] : refusedPorts) {
        const Tool named{Texts{"-s", "127.0.0.1:" + given, "-t", "POSTGRES", "-d", PostgresServer::kDatabase} +
                         PostgresLogin()};
        const RunResult result = named.Execute("INSERT INTO reached VALUES ('" + given + "')");
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')")) << given;
        EXPECT_THAT(result.out, testing::StartsWith("Checking arguments...Invalid port value '" + given + "': " + why +
                                                    ", and a port is 10 to 65535"));
    }
    EXPECT_EQ(other.Sql("SELECT count(*) FROM reached"), "3");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM reached"), "0");
}

/// libpq takes PGHOSTADDR, or the address of the service that PGSERVICE names in the file of PGSERVICEFILE or in the
/// folder of PGSYSCONFDIR, over the host it is given, and refuses to connect outside the TLS versions of its
/// variables: an administrator's variables for psql would send the script to another server than the one named.
TEST_F(ToolOnPostgres, RunsOnTheServerNamedWhateverTheClientLibrarysVariablesSay) {
    server.Sql("DROP TABLE IF EXISTS reached; CREATE TABLE reached (n int)");
    const SilentListener elsewhere;
    const std::string service = "[elsewhere]\nhost=127.0.0.1\nport=" + std::to_string(elsewhere.Port()) + "\n";
    WriteFile(tool.Path("services.conf"), service);
    WriteFile(tool.Path("pg_service.conf"), service);
    const std::vector<std::string> redirections[] = {
        {"PGHOSTADDR=127.0.0.2"},
        {"PGSERVICEFILE=" + tool.Path("services.conf"), "PGSERVICE=elsewhere"},
        {"PGSYSCONFDIR=" + tool.Path(""), "PGSERVICE=elsewhere"},
        {"PGHOST=127.0.0.2", "PGPORT=" + std::to_string(elsewhere.Port())},
        {"PGSSLMINPROTOCOLVERSION=TLSv1.3", "PGSSLMAXPROTOCOLVERSION=TLSv1.2"},
    };
    for (const auto& variables : redirections) {
        Tool redirected{PostgresDatabase() + PostgresLogin()};
        for (const std::string& variable : variables)
            redirected.SetVariable(variable);
        EXPECT_THAT(redirected.Execute("INSERT INTO reached VALUES (1)"), Succeeded()) << variables[0];
    }
    EXPECT_EQ(server.Sql("SELECT count(*) FROM reached"), std::to_string(std::size(redirections)));
    EXPECT_FALSE(elsewhere.WasReached());
}

/// What only shapes the session is the caller's own choice.
TEST_F(ToolOnPostgres, HonoursTheVariablesThatShapeTheSession) {
    Tool shaped{PostgresDatabase() + PostgresLogin()};
    shaped.SetVariable("PGOPTIONS=-c search_path=chosen -c statement_timeout=4321");
    shaped.SetVariable("PGTZ=Pacific/Chatham");
    shaped.SetVariable("PGDATESTYLE=SQL, DMY");
    EXPECT_THAT(shaped.Query("SELECT current_setting('search_path'), current_setting('statement_timeout'), "
                             "current_setting('TimeZone'), current_setting('DateStyle')"),
                Succeeded());
    EXPECT_EQ(shaped.Values(), (Texts{"chosen", "4321ms", "Pacific/Chatham", "SQL, DMY"}));
}

/// The caller's demand for TLS holds, by either of libpq's variables for it: on a server without TLS the run fails
/// before its script.
TEST_F(ToolOnPostgres, HonoursTheCallersDemandForTls) {
    for (const char* demand : {"PGSSLMODE=require", "PGREQUIRESSL=1"}) {
        Tool demanding{PostgresDatabase() + PostgresLogin()};
        demanding.SetVariable(demand);
        demanding.SetVariable("ZQVT_UNIT_TEST=1");
        EXPECT_THAT(demanding.Execute("SELECT 1"), FailedWith("server does not support SSL, but SSL was required"))
            << demand;
    }
}

/// Another try could only count against the account, or fail alike.
TEST_F(ToolOnPostgres, AWrongPasswordOrAMissingOrClosedDatabaseFailsAfterOneTry) {
    server.Sql(
        "DROP DATABASE IF EXISTS closed; DROP ROLE IF EXISTS barred; CREATE ROLE barred LOGIN PASSWORD 'pw'; "
        "CREATE DATABASE closed; REVOKE CONNECT ON DATABASE closed FROM PUBLIC");
    const Texts wrongPassword = {"-s", server.Address(),      "-t", "POSTGRES", "-d", PostgresServer::kDatabase,
                                 "-u", PostgresServer::kUser, "-p", "wrong"};
    const Texts missingDatabase = {"-s", server.Address(), "-t", "POSTGRES", "-d", "nowhere"};
    const Texts closedDatabase = {"-s", server.Address(), "-t", "POSTGRES", "-d", "closed", "-u", "barred", "-p", "pw"};
    const std::pair<Texts, std::string> cases[] = {
        {wrongPassword, "28P01: password authentication failed"},
        {missingDatabase + PostgresLogin(), "3D000: database \"nowhere\" does not exist"},
        {closedDatabase, "42501: permission denied for database \"closed\""},
    };
    for (const auto& [connection, reason] : cases) {
        const Tool refused(connection);
        const RunResult result = refused.Execute("SELECT 1", {"-tl", "1", "-tf", refused.Path("trace.txt")});
        EXPECT_THAT(result, FailedWith(reason));
        const std::string trace = ReadFile(refused.Path("trace.txt"));
        size_t attempts = 0;
        for (size_t at = trace.find("Starting ZQDB::DbConnStorageImpl::Create"); at != std::string::npos;
             at = trace.find("Starting ZQDB::DbConnStorageImpl::Create", at + 1))
            ++attempts;
        EXPECT_EQ(attempts, 1U) << reason;
    }
}

/// What another user laid out at the name of a log, in a folder that all may write, is left as it stands and is
/// handed no line: the run says why on standard error, and the lines go to the console.
TEST_F(ToolOnPostgres, LogsThroughALinkOrAPipeOnlyOfItsOwn) {
    const Intruder intruder;
    const std::string folder = SharedFolder(tool, "shared", 01777);
    const std::string lastLine = "... executing batches OK\n";
    const auto expectOnTheConsole = [&](const RunResult& result, const std::string& log, const std::string& why) {
        EXPECT_THAT(result, Succeeded());
        EXPECT_EQ(result.err, "The log file '" + log + "' is not written: " + why + ". Its lines go to the console.\n");
        EXPECT_THAT(result.out, testing::EndsWith(lastLine));
    };
    for (const auto& [kind, why] :
         {std::pair{Planted::Link, "it is a link of user 65534, which is not followed"},
          {Planted::Fifo, "it is a named pipe of user 65534, which a log is not written into"}}) {
        SCOPED_TRACE(NameOf(kind));
        const std::string log = folder + "/" + NameOf(kind) + ".log";
        intruder.PlantAsOtherUser(log, kind);
        // A reader that the other user holds on the pipe, which would take what is written to it.
        const int reader = kind == Planted::Fifo ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        expectOnTheConsole(RunBounded(tool.CommandFor("SELECT 1", {"-logfile", log})), log, why);
        EXPECT_TRUE(intruder.VictimIsUntouched());
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
        EXPECT_TRUE(IsStillPlanted(log, kind));
    }

    // Another user's file, or a second name of a file elsewhere, would hand the lines on as well.
    const std::string second = folder + "/second.log";
    ASSERT_EQ(::link(intruder.VictimPath().c_str(), second.c_str()), 0);
    expectOnTheConsole(RunBounded(tool.CommandFor("SELECT 1", {"-logfile", second})), second,
                       "it is a file of user 0 with 2 names, and a log is appended only to a file with one, so "
                       "that no other name is written through it");
    EXPECT_TRUE(intruder.VictimIsUntouched());
    {
        const std::string log = folder + "/theirs.log";
        const LaidOutFile theirs(log, {"another user's", true, 0644, false});
        expectOnTheConsole(RunBounded(tool.CommandFor("SELECT 1", {"-logfile", log})), log,
                           "it is a file of user 65534 in a folder that others may write, where anyone could have "
                           "laid it out");
        EXPECT_TRUE(theirs.IsUntouched());
    }

    // Its own link is followed and appended to; its own pipe without a reader leaves the log on the console.
    const std::string own = tool.Path("own.log");
    WriteFile(own, "earlier\n");
    const std::string link = folder + "/own.log";
    std::filesystem::create_symlink(own, link);
    EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1", {"-logfile", link})), Succeeded());
    EXPECT_TRUE(IsStillPlanted(link, Planted::Link));
    EXPECT_THAT(ReadFile(own),
                testing::AllOf(testing::StartsWith("earlier\nChecking arguments...OK\n"), testing::EndsWith(lastLine)));
    const std::string pipe = folder + "/own.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THAT(RunBounded(tool.CommandFor("SELECT 1", {"-logfile", pipe})).out, testing::EndsWith(lastLine));
    EXPECT_TRUE(IsStillPlanted(pipe, Planted::Fifo));
    EXPECT_THAT(tool.Execute("SELECT 1", {"-logfile", "/dev/stdout"}).out, testing::EndsWith(lastLine));

    // A new log is for others to read, never to write.
    const std::string fresh = folder + "/fresh.log";
    Command open = tool.CommandFor("SELECT 1", {"-logfile", fresh});
    open.argv = Texts{"sh", "-c", R"(umask 000 && exec "$@")", "sh"} + open.argv;
    EXPECT_THAT(support::Run(open), Succeeded());
    struct stat status {};
    ASSERT_EQ(::lstat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & ALLPERMS, 0644u);
}

/// Runs `command` with standard output appended to `path`, as `>> path` hands it over, for the body of a Child. A run
/// that does not end within a minute is killed.
[[noreturn]] void ExecWithOutputAppendedTo(const Command& command, const std::string& path) {
    const int out = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
        ::_exit(125);
    // Kept by the exec.
    ::alarm(60);
    Exec(command);
}

/// What a named pipe holds for its reader, read without waiting.
std::string Drained(int reader) {
    std::string bytes;
    char block[4096];
    for (ssize_t count; (count = ::read(reader, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<size_t>(count));
    return bytes;
}

/// Runs that overlap in one log, the second from its start to its end while the first waits in its batch: each line
/// of both reaches the end of the file whole, whichever run made the file, and so it does when the log is standard
/// output appended to a file that the runs share, and when either is a named pipe that one reader reads.
TEST_F(ToolOnPostgres, KeepsEveryLineWholeInALogThatOverlappingRunsShare) {
    const std::string head =
        "Checking arguments...OK\nInitializing basic libraries...OK\nConnecting database server...OK\n"
        "Executing batches...\n";
    const std::string tail = "Executing command...OK\n... executing batches OK\n";
    const struct {
        const char* name;
        std::optional<std::string> earlier;
        bool onOutput;
        bool pipe;
    } cases[] = {{"a log that neither run found", std::nullopt, false, false},
                 {"a log that both found", "earlier\n", false, false},
                 {"standard output appended to one file", "earlier\n", true, false},
                 {"a log that is a named pipe", std::nullopt, false, true},
                 {"standard output into one named pipe", std::nullopt, true, true}};
    int number = 0;
    for (const auto& [name, earlier, onOutput, pipe] : cases) {
        SCOPED_TRACE(name);
        const std::string gate = "log_gate_" + std::to_string(++number);
        const std::string log = tool.Path(gate + ".log");
        if (earlier)
            WriteFile(log, *earlier);
        // The reader, there before the runs and until they end, as a service that reads the pipe would be.
        const platform::Descriptor reader(
            pipe && ::mkfifo(log.c_str(), 0600) == 0 ? ::open(log.c_str(), O_RDWR | O_NONBLOCK) : -1);
        ASSERT_EQ(pipe, reader.Get() >= 0);
        server.Sql("CREATE TABLE " + gate + " ()");
        const Texts logged = onOutput ? Texts{} : Texts{"-logfile", log};
        const std::string out = onOutput ? log : "/dev/null";
        const Command held = tool.CommandFor(GatedBatch(gate), logged);
        Child first([&]() -> int { ExecWithOutputAppendedTo(held, out); });
        ASSERT_TRUE(RunsGatedBatch(server, gate));
        const Command second = tool.CommandFor("SELECT 1", logged);
        EXPECT_EQ(Child([&]() -> int { ExecWithOutputAppendedTo(second, out); }).Wait(), 0);
        server.Sql("INSERT INTO " + gate + " DEFAULT VALUES");
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(pipe ? Drained(reader.Get()) : ReadFile(log), earlier.value_or("") + head + head + tail + tail);
    }
}

/// A signal or a crash that ends a run in mid-batch leaves the line that the run had begun as the last of its log,
/// be it a log file or standard output appended to a file, which get each line only once it is whole; ended, so that
/// the next run's first line stands whole on its own. SIGTERM and a crash end the run on the crash path, SIGHUP by
/// its own signal.
TEST_F(ToolOnPostgres, LeavesTheLineItHadBegunWhenASignalEndsTheRun) {
    const struct {
        int signal;
        ExitStatus status;
    } endings[] = {{SIGTERM, 3}, {SIGSEGV, 3}, {SIGHUP, 128 + SIGHUP}};
    int number = 0;
    for (const auto& [signal, status] : endings) {
        for (const bool onOutput : {false, true}) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << (onOutput ? ", standard output" : ", -logfile"));
            const std::string gate = "cut_gate_" + std::to_string(++number);
            const std::string log = tool.Path(gate + ".log");
            server.Sql("CREATE TABLE " + gate + " ()");
            const Texts logged = onOutput ? Texts{} : Texts{"-logfile", log};
            const Command command = tool.CommandFor(GatedBatch(gate), Texts{"-o", tool.ResultPath()} + logged);
            Child run([&]() -> int { ExecWithOutputAppendedTo(command, onOutput ? log : "/dev/null"); });
            ASSERT_TRUE(RunsGatedBatch(server, gate));
            run.Signal(signal);
            EXPECT_EQ(run.Wait(), status);
            // Ends the batch, which the server would otherwise run on without its client.
            server.Sql("INSERT INTO " + gate + " DEFAULT VALUES");
            EXPECT_THAT(ReadFile(log), testing::EndsWith("OK\nExecuting batches...\nExecuting query...\n"));
            const Command next = tool.CommandFor("SELECT 1", Texts{"-o", tool.ResultPath()} + logged);
            EXPECT_EQ(Child([&]() -> int { ExecWithOutputAppendedTo(next, onOutput ? log : "/dev/null"); }).Wait(), 0);
            EXPECT_THAT(ReadFile(log), testing::HasSubstr("\nExecuting query...\nChecking arguments...OK\n"));
        }
    }
}

/// Many runs into one trace that none found, while the run that made it writes on: every run's header and closing
/// line are there, and the byte order mark only at the start.
TEST_F(ToolOnPostgres, KeepsEveryRecordOfATraceThatOverlappingRunsShare) {
    const std::string trace = tool.Path("shared.log");
    server.Sql("CREATE TABLE trace_gate ()");
    const Command held =
        Bounded(tool.CommandFor(GatedBatch("trace_gate"), {"-tl", "1", "-tf", trace, "-logfile", tool.Path("log")}));
    Child first([&]() -> int { Exec(held); });
    ASSERT_TRUE(RunsGatedBatch(server, "trace_gate"));
    constexpr int kOthers = 19;
    const Command other = tool.CommandFor("SELECT 1", {"-tl", "1", "-tf", trace});
    std::vector<RunResult> results(kOthers);
    {
        std::vector<std::jthread> runs;
        for (RunResult& result : results)
            runs.emplace_back([&] { result = RunBounded(other); });
    }
    for (const RunResult& result : results)
        EXPECT_THAT(result, Succeeded());
    server.Sql("INSERT INTO trace_gate DEFAULT VALUES");
    EXPECT_EQ(first.Wait(), 0);

    const std::string text = ReadFile(trace);
    const auto count = [&](std::string_view part) {
        int found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count(". Started "), kOthers + 1);
    EXPECT_EQ(count(". Closed - "), kOthers + 1);
    EXPECT_EQ(count("\xEF\xBB\xBF"), 1);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
}

/// A record longer than a line of the trace takes several lines, which reach the file in one write: none of the
/// writes to a file holds the end of the failure record alone.
TEST_F(ToolOnPostgres, WritesEachRecordOfTheTraceInOneWrite) {
    const std::string trace = tool.Path("long.log");
    const std::string calls = tool.Path("calls");
    tool.SetVariable("ASAN_OPTIONS=detect_leaks=0");  // The leak check does not run under ptrace.
    const Command command = tool.CommandFor("SELECT 1 / 0 -- " + std::string(6000, 'y') + " record-end",
                                            {"-tl", "1", "-tf", trace, "-logfile", tool.Path("log")});
    EXPECT_EQ(RunBounded(
                  {Texts{"strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "100000", "-o", calls} +
                       command.argv,
                   command.environment})
                  .status,
              4);
    EXPECT_THAT(ReadFile(trace), HasSubstr("record-end"));
    int ends = 0;
    std::istringstream lines(ReadFile(calls));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("record-end") == std::string::npos || line.find("write(1,") != std::string::npos ||
            line.find("write(2,") != std::string::npos)
            continue;
        ++ends;
        EXPECT_THAT(line, HasSubstr("division by zero")) << "a record's end written alone";
    }
    EXPECT_GT(ends, 0);
}

/// Standard output full, or a pipe whose reader has gone: the failure line, whole, reaches standard error as well.
TEST_F(ToolOnPostgres, TellsItsFailureOnStandardErrorWhenStandardOutputTakesNothing) {
    const std::string err = tool.Path("err");
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "standard output on /dev/full" : "standard output a pipe that nobody reads");
        const Command command = Bounded(tool.CommandFor("SELECT 1 / 0"));
        Child run([&]() -> int {
            int ends[2] = {-1, -1};
            const int out = full ? ::open("/dev/full", O_WRONLY) : ::pipe(ends) == 0 ? ends[1] : -1;
            const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || errors < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
                return 1;
            if (ends[0] >= 0)
                ::close(ends[0]);
            Exec(command);
        });
        EXPECT_EQ(run.Wait(), 4);
        EXPECT_THAT(ReadFile(err), testing::AllOf(testing::StartsWith("Executing command...FAILED - "),
                                                  HasSubstr("division by zero")));
    }
}

TEST_F(ToolOnPostgres, FailsWhenTheSessionDiesOrATransactionIsLeftOpen) {
    EXPECT_THAT(tool.Query("SELECT pg_terminate_backend(pg_backend_pid()) GO SELECT 1"), FailedWith("1963"));
    EXPECT_THAT(tool.Execute("BEGIN; CREATE TABLE uncommitted ()"), FailedWith("1952"));
    // A batch that fails in its transaction names its own error.
    EXPECT_THAT(tool.Execute("BEGIN; CREATE TABLE uncommitted (); SELECT 1 / 0"), FailedWith("division by zero"));
    EXPECT_EQ(server.Sql("SELECT to_regclass('uncommitted')"), "");
}

TEST_F(ToolOnPostgres, FailsWhenTheSessionIsLostBeforeTheBatchsTransactionStateArrives) {
    // The state comes with the server's last message on the batch, ready for the next query in a transaction: the
    // network fails just before it.
    const std::string batch = "BEGIN; CREATE TABLE lost_unseen ()";
    const CuttingProxy proxy(server.Port(), {.after = batch, .serverSends = "Z\0\0\0\5T"s});
    const Tool cut({"-s", "127.0.0.1:" + std::to_string(proxy.Port()), "-t", "POSTGRES", "-d",
                    PostgresServer::kDatabase, "-u", PostgresServer::kUser, "-p", PostgresServer::kPassword});
    EXPECT_THAT(cut.Execute(batch), FailedWith("1963"));
    EXPECT_EQ(proxy.Cuts(), 1);
    EXPECT_EQ(server.Sql("SELECT to_regclass('lost_unseen')"), "");
}

TEST_F(ToolOnPostgres, CtrlCStopsNeitherTheStatementNorTheScript) {
    server.Sql("CREATE TABLE interrupt_released ()");
    const Command command = tool.CommandFor(GatedBatch("interrupt_released") + " GO CREATE TABLE after_interrupt ()",
                                            {"-logfile", tool.Path("log")});
    Child run([&]() -> int { Exec(command); });
    ASSERT_TRUE(RunsGatedBatch(server, "interrupt_released"));
    run.Signal(SIGINT);
    // The signal is pending for the process until the tool's signal thread has taken it.
    const std::string status = "/proc/" + std::to_string(run.Pid()) + "/status";
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(status).find("ShdPnd:\t0000000000000000") != std::string::npos; }));
    server.Sql("INSERT INTO interrupt_released DEFAULT VALUES");

    EXPECT_EQ(run.Wait(), 0);
    EXPECT_THAT(ReadFile(tool.Path("log")),
                testing::EndsWith("Executing command...OK\nExecuting command...OK\n... executing batches OK\n"));
    EXPECT_EQ(server.Sql("SELECT to_regclass('after_interrupt')"), "after_interrupt");
}

// What PREPARE TRANSACTION leaves stays on the server, with its locks, until COMMIT or ROLLBACK PREPARED names it.
TEST(ToolOnPostgresWithTwoPhaseCommit, HandsOffATransactionPreparedAtTheEnd) {
    PostgresServer own({.settings = {"max_prepared_transactions = 2"}});
    own.Sql("CREATE TABLE handed (n int)");
    const Tool tool{Texts{"-s", own.Address(), "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin()};
    EXPECT_THAT(tool.Execute("BEGIN; INSERT INTO handed VALUES (1); PREPARE TRANSACTION 'handed'"), Succeeded());
    EXPECT_EQ(own.Sql("SELECT gid FROM pg_prepared_xacts"), "handed");
    EXPECT_EQ(own.Sql("SELECT count(*) FROM handed"), "0");
    own.Sql("COMMIT PREPARED 'handed'");
    EXPECT_EQ(own.Sql("SELECT count(*) FROM handed"), "1");
}

TEST(ToolOnAServerThatDies, FailsWithOneLineInMidQuery) {
    PostgresServer own;
    const Tool tool{Texts{"-s", own.Address(), "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin()};
    std::thread killer([&] {
        WaitUntil([&] {
            return own.Sql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep%'") == "1";
        });
        own.Stop();
    });
    // Bounded, so that a hang fails the test instead of stopping it.
    Command command = tool.CommandFor("SELECT 1 GO SELECT pg_sleep(60), 2", {"-o", tool.ResultPath()});
    command.argv = Texts{"timeout", "-s", "KILL", "50"} + command.argv;
    const RunResult result = support::Run(command);
    killer.join();
    EXPECT_THAT(result, FailedWith(""));
    EXPECT_EQ(tool.Values(0), Texts{"1"});
    EXPECT_FALSE(Exists(tool.ResultPath(1)));
}

TEST_F(ToolOnPostgres, ShowsThePasswordInNoTraceOrProcessList) {
    const std::string trace = tool.Path("trace.log");
    tool.SetVariable("SUDO_COMMAND=dbexec2 -p "s + PostgresServer::kPassword);
    server.Sql("CREATE TABLE released ()");
    const Command command =
        tool.CommandFor(GatedBatch("released"), {"-tl", "7", "-tf", trace, "-logfile", tool.Path("log")});
    Child run([&]() -> int { Exec(command); });
    ASSERT_TRUE(RunsGatedBatch(server, "released"));
    const std::string processList = ReadFile("/proc/" + std::to_string(run.Pid()) + "/cmdline");
    server.Sql("INSERT INTO released DEFAULT VALUES");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_THAT(tool.Execute("", {"-u", "stranger", "-tl", "7", "-tf", trace}), FailedWith("stranger"));

    EXPECT_THAT(processList, HasSubstr("-p\0***"s));
    EXPECT_THAT(ReadFile(trace), HasSubstr("ZQUT: Error: FAILED"));
    EXPECT_THAT(processList + ReadFile(trace), Not(HasSubstr("s3cret")));
}

TEST_F(ToolOnPostgres, ShowsAPasswordTypedOntoSlashPInNoTraceOrProcessList) {
    // Here it is a parameter of "-tl", which takes any number, and the run goes on.
    const std::string trace = tool.Path("trace"), log = tool.Path("log");
    const RunResult result = tool.Execute("SELECT 1", {"-tl", "3", "/pplanted", "-tf", trace, "-logfile", log});
    EXPECT_THAT(result, Succeeded());
    EXPECT_THAT(ReadFile(trace), HasSubstr("Commandline: `-i "));
    EXPECT_THAT(ReadFile(trace), HasSubstr(" -tl 3 /p*** -tf "));
    EXPECT_THAT(result.out + result.err + ReadFile(log) + ReadFile(trace), Not(HasSubstr("planted")));

    server.Sql("CREATE TABLE typed_on_released ()");
    Child run([&]() -> int {
        Exec(tool.CommandFor(GatedBatch("typed_on_released"), {"-tl", "1", "/pplanted", "-tf", trace}));
    });
    ASSERT_TRUE(RunsGatedBatch(server, "typed_on_released"));
    const std::string processList = ReadFile("/proc/" + std::to_string(run.Pid()) + "/cmdline");
    server.Sql("INSERT INTO typed_on_released DEFAULT VALUES");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_THAT(processList, HasSubstr("-tl\0001\0/p*******\0"s));
}

/// Each connect of a run looks the name up itself and gives each of its eight addresses a turn: a name whose first
/// address takes the connection and never answers reaches the live second in the first try, and one that the name
/// server says does not exist fails after that one look-up, in the resolver's words.
TEST_F(ToolOnPostgres, ReachesALiveAddressOfANamePastASilentOneAndFailsAnUnknownNameAfterOneLookUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    ExpectALiveAddressPastASilentOneAndAnUnknownNameAfterOneLookUp(
        Texts{"-s", "", "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin(), server.Port(), ':',
        "could not translate host name \"db.example.com\" to address: Name or service not known");
}

/// A refused login is refused at every address of the name: the run fails with the refusal, and the second address,
/// whose server would let it in, is never tried. The server refuses a client at 127.0.0.2, for which pg_hba.conf has
/// no line.
TEST_F(ToolOnPostgres, ARefusalAtTheFirstAddressOfANameEndsTheRunThere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const TwoAddressRun refused =
        RunOnTwoServers(Texts{"-s", "", "-t", "POSTGRES", "-d", PostgresServer::kDatabase} + PostgresLogin(),
                        server.Port(), server.Port(), ':');
    EXPECT_THAT(refused.run, FailedWith("no pg_hba.conf entry for host \"127.0.0.2\""));
    EXPECT_EQ(refused.firstConnects, 1);
    EXPECT_EQ(refused.secondConnects, 0);
}

}  // namespace
}  // namespace support
