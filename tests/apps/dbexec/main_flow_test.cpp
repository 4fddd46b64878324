#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "server/db/connection_data.h"
#include "std/base/module.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/environment.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/planted.h"
#include "tests/support/stored_connection.h"
#include "tests/support/tds_peer.h"
#include "zaz/prss/module.h"

namespace support {
namespace {

using namespace std::literals;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kUsage =
    "SQL query executing utility for Talvoren Nodeward \n"
    "Talvoren Lab\n"
    "\n"
    "Executes specified SQL script and writes resulting recordset to the specified file(s).\n"
    "\n"
    "Usage\n"
    "\n"
    "Connecting according to Administration Server settings \r\n"
    "dbexec2  -i INPUT_FILE [-u USERNAME] [-p PASSWORD] [-o OUTPUT_FILE]\r\n"
    " \r\n"
    "Connecting according to commandline parameters, with SSPI authentication \r\n"
    "dbexec2  -i INPUT_FILE -s SERVER -t TYPE -d DATABASE [-p PASSWORD] [-o OUTPUT_FILE]\r\n"
    "\r\n"
    "Connecting according to commandline parameters, with database user credentials authentication\r\n"
    "dbexec2  -i INPUT_FILE -s SERVER -t TYPE -d DATABASE -u USERNAME [-p PASSWORD] [-o OUTPUT_FILE]\n"
    "\n"
    "Where\n"
    "    -s SERVER       database server\n"
    "    -d DATABASE     database name\n"
    "    -u USERNAME     database login\n"
    "    -p PASSWORD     database password, it will be asked in case of its absence in the command line\n"
    "    -t SERVERTYPE   database server type (MSSQLSRV/MYSQL/POSTGRES)\n"
    "    -i INPUT_FILE   file with SQL query\n"
    "    -o OUTPUT_FILE  file where resulting recordset will be written\n"
    "\n"
    "Example:\n"
    "Sample 1.\n"
    "    The Administration Server runs on this computer, and the script is for its database.\n"
    "    dbexec2 -i src.sql -o result.xml\n"
    "\n"
    "\n"
    "Sample 2.\n"
    "    SQL Server, instance MYINSTANCE on the computer MYCOMPUTER.\n"
    "    dbexec2 -t MSSQLSRV -s \"MYCOMPUTER\\MYINSTANCE\" -d MYDATABASE \\\n"
    "        -i src.sql -o result.xml\n"
    "\n"
    "\n"
    "Sample 3.\n"
    "    SQL Server, nameless instance on this computer.\n"
    "    dbexec2 -t MSSQLSRV -s . -d MYDATABASE -i src.sql -o result.xml\n"
    "\n"
    "\n"
    "Sample 4.\n"
    "    SQL Server, nameless instance on the computer MYCOMPUTER.\n"
    "    dbexec2 -t MSSQLSRV -s MYCOMPUTER -d MYDATABASE -i src.sql -o result.xml\n"
    "\n"
    "\n"
    "Sample 5.\n"
    "    MySQL on the computer MYCOMPUTER, port 3306.\n"
    "    dbexec2 -t MYSQL -u MYUSER -p MYPASSWORD -s MYCOMPUTER:3306 -d MYDATABASE -i src.sql -o result.xml\n"
    "\n"
    "\n"
    "Sample 6.\n"
    "    MySQL on this computer, port 3306.\n"
    "    dbexec2 -t MYSQL -u MYUSER -p MYPASSWORD -s 127.0.0.1:3306 -d MYDATABASE -i src.sql -o result.xml\n";

constexpr const char* kDcomUp = "Initializing DCOM...OK\n";
constexpr const char* kDcomDown = "Deinitializing DCOM...OK\n";

Texts MariaDbLogin() {
    const MariaDbServer& server = MariaDbServer::Shared();
    return {"-s", server.Address(),        "-t", "MYSQL", "-d", MariaDbServer::kDatabase, "-u", MariaDbServer::kUser,
            "-p", MariaDbServer::kPassword};
}

Texts SqlServerLogin(const TdsPeer& peer) {
    return {"-s", peer.Address(), "-t", "MSSQLSRV",        "-d", TdsPeer::kDatabase,
            "-u", TdsPeer::kUser, "-p", TdsPeer::kPassword};
}

/// Answers "SELECT 1" with one row.
TdsPeer PeerWithOne() {
    return TdsPeer({.rules = R"([{"match": "^SELECT 1$", "reply": [{"columns": [{"name": "one", "type": "int4"}],
                                 "rows": [[1]]}]}])"});
}

TEST(Usage, IsPrintedByteForByte) {
    const RunResult result = support::Run(Tool().CommandWith({}));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
}

TEST(DcomLines, FrameASqlServerRunOnly) {
    const TdsPeer peer = PeerWithOne();
    const std::pair<Texts, bool> runs[] = {
        {PostgresDatabase() + PostgresLogin(), false},
        {MariaDbLogin(), false},
        {SqlServerLogin(peer), true},
    };
    for (const auto& [login, framed] : runs) {
        const Tool tool(login);
        const RunResult result = tool.Query("SELECT 1");
        EXPECT_THAT(result, Succeeded()) << login[3];
        EXPECT_EQ(tool.Values(), Texts{"1"}) << login[3];
        if (!framed) {
            EXPECT_THAT(result.out, Not(HasSubstr("DCOM"))) << login[3];
            continue;
        }
        EXPECT_THAT(result.out, StartsWith(std::string("Checking arguments...OK\nInitializing basic libraries...OK\n") +
                                           kDcomUp + "Connecting database server...OK\n"));
        EXPECT_THAT(result.out, EndsWith(std::string("... executing batches OK\n") + kDcomDown));
    }
}

TEST(DcomLines, CloseAFailedSqlServerRunAfterItsFailureLine) {
    const TdsPeer peer;  // Every batch fails: the peer has no rule for it.
    const RunResult result = Tool(SqlServerLogin(peer)).Execute("SELECT boom");
    EXPECT_THAT(result, FailedWith("The peer has no rule for this batch"));
    EXPECT_THAT(result.out, HasSubstr(kDcomUp));
    EXPECT_THAT(result.out, EndsWith(std::string("')\n") + kDcomDown));
}

/// Settings mode: the connection data come from the settings storage of a new profile.
class StoredServer : public testing::Test {
protected:
    void Store(const wchar_t* type) {
        const ZQPAR::ParamsPtr connection = m_peer.ConnectionData();
        connection->ReplaceValue(ZQDBCON_LOGIN2, ZQPAR::MakeStringValue(L"service"));
        connection->ReplaceValue(ZQDBCON_PASSWORD, ZQPAR::MakeStringValue(L"never read"));
        connection->DeleteValue(ZQDBCON_DBTYPE, false);
        if (type)
            connection->ReplaceValue(ZQDBCON_DBTYPE, ZQPAR::MakeStringValue(type));
        StoreConnectionData(connection.Get());
    }

    const FreshProfile m_profile{};
    const ZQSTD::ModuleScope m_settings{ZQPRSS_Init, ZQPRSS_Deinit};
    const TdsPeer m_peer = PeerWithOne();
    Tool m_tool;
};

TEST_F(StoredServer, OfTypeSqlServerOrOfNoTypeGetsTheDcomLines) {
    for (const wchar_t* type : {static_cast<const wchar_t*>(nullptr), L"", L"MSSQLSRV"}) {
        Store(type);
        const RunResult result = m_tool.Query("SELECT 1", {"-u", TdsPeer::kUser, "-p", TdsPeer::kPassword});
        EXPECT_THAT(result, Succeeded()) << (type ? ZQSTD::WideToUtf8(type) : "none");
        EXPECT_THAT(result.out, HasSubstr(std::string("Initializing basic libraries...OK\n") + kDcomUp));
        EXPECT_THAT(result.out, EndsWith(kDcomDown));
        EXPECT_EQ(m_tool.Values(), Texts{"1"});
    }
}

TEST(Script, ThatIsEmptyOrBlankRunsNoBatch) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    for (const std::string script : {"", " \t\r\n ", "GO", " GO \n GO "}) {
        const RunResult result = tool.Query(script);
        EXPECT_THAT(result, Succeeded()) << '"' << script << '"';
        EXPECT_THAT(result.out, EndsWith("Connecting database server...OK\nExecuting batches...\n"
                                         "... executing batches OK\n"))
            << '"' << script << '"';
        EXPECT_EQ(tool.ResultCount(), 0);
    }
}

TEST(Script, AndItsResultsAreFoundBesideTheProgramWhenRelative) {
    const TempDir folder;
    const std::string program = folder.Path("dbexec2");
    std::filesystem::copy_file(Tool::Program(), program);
    WriteFile(folder.Path("relative.sql"), "SELECT 'beside'");
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(folder.Path()));

    const RunResult result = support::Run(
        {Texts{program, "-i", "relative.sql", "-o", "relative.xml"} + PostgresDatabase() + PostgresLogin()});
    EXPECT_THAT(result, Succeeded());
    EXPECT_THAT(ReadFile(folder.Path("relative.xml")), HasSubstr(R"(value="beside")"));
    EXPECT_FALSE(std::filesystem::exists("relative.xml"));
}

/// Under a seccomp filter that refuses statx with EPERM, as older container runtimes' default profiles do, a run with a
/// log, a trace and numbered results beside an earlier run's goes as it goes where statx answers: the status of a file
/// is then told by fstatat.
TEST(SystemCalls, ARefusedStatxLeavesTheRunAsItIs) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "statx refused" : "statx answered");
        const Tool tool(PostgresDatabase() + PostgresLogin());
        WriteFile(tool.ResultPath(2), "an earlier result");
        Command command = tool.CommandFor(
            "SELECT 1 GO SELECT 2",
            {"-o", tool.ResultPath(), "-logfile", tool.Path("run.log"), "-tl", "5", "-tf", tool.Path("t.log")});
        if (refused)
            command.argv = Texts{REFUSE_CALL_LAUNCHER, "statx"} + command.argv;
        EXPECT_THAT(RunBounded(command), Succeeded());
        EXPECT_EQ(tool.Values(), Texts{"1"});
        EXPECT_EQ(tool.Values(1), Texts{"2"});
        EXPECT_EQ(ReadFile(tool.ResultPath(2)), "an earlier result");
        EXPECT_THAT(ReadFile(tool.Path("run.log")), EndsWith("... executing batches OK\n"));
        EXPECT_THAT(ReadFile(tool.Path("t.log")), HasSubstr("File opened to write: '" + tool.ResultPath(1) + "'"));
    }
}

/// The line that the trace's environment block gives the variable `name`; empty when there is none.
std::string EnvironmentLine(const std::string& trace, const std::string& name) {
    const size_t at = trace.find('\n' + name + '=');
    return at == std::string::npos ? "" : trace.substr(at + 1, trace.find('\n', at + 1) - at - 1);
}

TEST(TraceFile, HidesTheSecretsOfTheEnvironmentAndKeepsTheFolders) {
    // Secrets in the forms that other tools give them, under names that tell nothing.
    const Texts secrets = {
        R"(VCAP_SERVICES={"postgres":[{"credentials":{"uri":"postgres://db/x","password":"planted"}}]})",
        R"(SPRING_APPLICATION_JSON={"spring.datasource.password":"planted"})",
        "REPO=https://ghp_planted@github.com/org/repo.git",
        "SENTRY_DSN=https://planted@o1.ingest.sentry.io/5",
        "https_proxy=http://u:planted@proxy:3128",
        "ALL_PROXY=u:planted@proxy:3128",
        "GO_DSN=app:planted@tcp(db:3306)/app",
        "ORACLE_CONNECT=scott/planted@db",
        "BACKUP=mysqldump -pplanted inventory",
        "SQLCMD_LINE=sqlcmd -S db -U sa -P planted",
        "SYNC=sshpass -p planted ssh host",
        "HEADER=Authorization: Basic planted==",
        "BEARER=Bearer planted",
        "APP_YAML=password: planted",
        "APP_INI=password =planted",
        "ADO=Server=db;Password =planted;",
        "NETRC=machine db login app password planted",
        "APP_XML=<password>planted</password>",
        "APP_PEM=-----BEGIN PRIVATE KEY-----\nplanted\n-----END PRIVATE KEY-----",
        "DATABASE_URL=postgres://report:planted@db1/inventory",
        "APP_DSN=host=db user=app password=planted port=5432",
        "ODBC_CONN=DSN=x;UID=u;PWD=planted",
        "PGOPTIONS=-c app.password=planted",
        "SUDO_COMMAND=/usr/bin/dbexec2 -p planted",
        "AWS_SECRET_ACCESS_KEY=planted",
        "SQLCMDPASSWORD=planted",
        "DB_PW=planted",
    };
    // What a reader of the trace needs, which holds no secret: the locale, the paths, the time zone and the client
    // libraries' settings that are honoured.
    const Texts shown = {"LANGUAGE=de:en",     "LC_MESSAGES=C",
                         "TZ=Europe/Berlin",   "PWD=/srv/scripts",
                         "OLDPWD=/home/admin", "HOME=/home/admin",
                         "PGTZ=UTC",           "PGDATESTYLE=ISO, DMY",
                         "PGSSLMODE=prefer",   "PGSSLKEY=/etc/keys/client.key",
                         "TDSDUMPCONFIG=",     "COLUMNS=120"};
    const TdsPeer peer = PeerWithOne();
    for (const Texts& login : {PostgresDatabase() + PostgresLogin(), MariaDbLogin(), SqlServerLogin(peer)}) {
        Tool tool(login);
        for (const std::string& entry : secrets)
            tool.SetVariable(entry);
        for (const std::string& entry : shown)
            tool.SetVariable(entry);
        for (const std::string level : {"1", "7"}) {
            const std::string trace = tool.Path("t" + level + ".log");
            EXPECT_THAT(tool.Execute("SELECT 1", {"-tl", level, "-tf", trace}), Succeeded()) << login[3];
            const std::string text = ReadFile(trace);
            EXPECT_EQ(text.find("planted"), std::string::npos) << login[3] << level;
            for (const std::string& entry : secrets) {
                const std::string name = entry.substr(0, entry.find('='));
                EXPECT_EQ(EnvironmentLine(text, name), name + "=*") << login[3];
            }
            for (const std::string& entry : shown)
                EXPECT_EQ(EnvironmentLine(text, entry.substr(0, entry.find('='))), entry) << login[3];
            EXPECT_THAT(EnvironmentLine(text, "PATH"), StartsWith("PATH=/")) << login[3];
        }
    }
}

/// Runs "SELECT 1" with the trace at each level and expects in every trace each of the `lines` and no line that holds
/// the password "planted" or the number 9182736450 that the server's texts hold.
void ExpectEveryLevelsTraceToHoldNoMarker(const Tool& tool, const Texts& lines) {
    for (const std::string level : {"1", "2", "3", "4", "5", "6", "7"}) {
        const std::string trace = tool.Path("settings" + level + ".log");
        ASSERT_THAT(tool.Execute("SELECT 1", {"-tl", level, "-tf", trace}), Succeeded()) << level;
        std::istringstream text(ReadFile(trace));
        Texts marked, found;
        for (std::string line; std::getline(text, line);) {
            if (line.find("planted") != line.npos || line.find("9182736450") != line.npos)
                marked.push_back(line);
            for (const std::string& wanted : lines) {
                if (line.ends_with(": " + wanted))
                    found.push_back(wanted);
            }
        }
        EXPECT_THAT(marked, testing::IsEmpty()) << level;
        EXPECT_THAT(found, testing::IsSupersetOf(lines)) << level;
    }
}

TEST(TraceFile, ShowsNoTextOfAPostgresServersSettingsThatMayHoldASecret) {
    PostgresServer own;
    own.Sql("ALTER SYSTEM SET primary_conninfo = 'host=primary user=replicator password=planted'");
    own.Sql("ALTER SYSTEM SET restore_command = 'curl -fsu backup:planted https://store/%f -o %p'");
    // A text that reads as a number.
    own.Sql("ALTER SYSTEM SET primary_slot_name = '9182736450'");
    own.Sql("SELECT pg_reload_conf()");
    ASSERT_TRUE(WaitUntil(
        [&] { return own.Sql("SELECT count(*) FROM pg_settings WHERE setting ~ 'planted|9182736450'") == "3"; }));
    // A monitoring login, which may read every setting but is no superuser.
    own.Sql("CREATE ROLE monitor LOGIN PASSWORD 'watch' IN ROLE pg_read_all_settings");
    const Texts lines = {"POSTGRES: primary_conninfo=*",
                         "POSTGRES: restore_command=*",
                         "POSTGRES: primary_slot_name=*",
                         "POSTGRES: server_version='" + own.Sql("SHOW server_version") + "'",
                         "POSTGRES: max_connections='" + own.Sql("SHOW max_connections") + "'",
                         "POSTGRES: wal_level='" + own.Sql("SHOW wal_level") + "'",
                         "POSTGRES: fsync='off'",
                         "POSTGRES: DateStyle='" + own.Sql("SHOW DateStyle") + "'"};
    const Texts database = {"-s", own.Address(), "-t", "POSTGRES", "-d", PostgresServer::kDatabase};
    for (const Texts& login : {PostgresLogin(), Texts{"-u", "monitor", "-p", "watch"}}) {
        SCOPED_TRACE(login[1]);
        ExpectEveryLevelsTraceToHoldNoMarker(Tool(database + login), lines);
    }
}

TEST(TraceFile, ShowsNoTextOfAMariaDbServersVariablesThatMayHoldASecret) {
    const MariaDbServer own({.settings = {"--init-connect=SET @origin = 'planted'", "--report-password=planted",
                                          "--wsrep-sst-auth=sst:planted", "--report-host=9182736450"}});
    const auto global = [&](const std::string& name) { return own.Sql("SELECT @@GLOBAL." + name); };
    const Texts lines = {"MYSQL: init_connect=*",
                         "MYSQL: report_password=*",
                         "MYSQL: wsrep_sst_auth=*",
                         "MYSQL: report_host=*",
                         "MYSQL: version='" + global("version") + "'",
                         "MYSQL: max_connections='" + global("max_connections") + "'",
                         "MYSQL: thread_handling='" + global("thread_handling") + "'",
                         "MYSQL: autocommit='ON'",
                         "MYSQL: have_ssl='" + global("have_ssl") + "'",
                         "wsrep_provider: 'none'"};
    ExpectEveryLevelsTraceToHoldNoMarker(Tool({"-s", own.Address(), "-t", "MYSQL", "-d", MariaDbServer::kDatabase, "-u",
                                               MariaDbServer::kUser, "-p", MariaDbServer::kPassword}),
                                         lines);
}

TEST(TraceFile, ShowsTheStoredServerDatabaseAndLoginButNoOtherStoredText) {
    const FreshProfile profile{};
    const ZQSTD::ModuleScope settings{ZQPRSS_Init, ZQPRSS_Deinit};
    const PostgresServer& server = PostgresServer::Shared();
    const ZQPAR::ParamsPtr connection = server.ConnectionData();
    connection->ReplaceValue(L"ZQDBCON_NOTE", ZQPAR::MakeStringValue(L"scott/planted@db"));
    StoreConnectionData(connection.Get());
    Tool tool;
    const std::string trace = tool.Path("t.log");
    EXPECT_THAT(tool.Execute("SELECT 1",
                             {"-tl", "7", "-tf", trace, "-u", PostgresServer::kUser, "-p", PostgresServer::kPassword}),
                Succeeded());
    const std::string text = ReadFile(trace);
    EXPECT_EQ(text.find("planted"), std::string::npos);
    for (const std::string& shown :
         {"ZQDBCON_HOST = (STRING_T)\"" + std::string(PostgresServer::kHost) + '"',
          "ZQDBCON_DB = (STRING_T)\"" + std::string(PostgresServer::kDatabase) + '"',
          "ZQDBCON_LOGIN2 = (STRING_T)\"" + std::string(PostgresServer::kUser) + '"',
          "ZQDBCON_PORT = (INT_T)" + std::to_string(server.Port()),
          std::string("ZQDBCON_DBTYPE = (STRING_T)\"POSTGRES\""), std::string("ZQDBCON_PASSWORD = <sensitive data>")})
        EXPECT_THAT(text, HasSubstr("ZQDB:     +---" + shown + '\n'));
}

TEST(TypedSecrets, AreMaskedInTheConsoleTheLogAndTheTrace) {
    const auto& server = PostgresServer::Shared();
    // As SQL Server answers a login it refuses.
    const TdsPeer peer({.extra = R"("login": {"error": {"number": 18456, "class": 14,
                                    "text": "Login failed for user 'app password=planted'."}})"});
    const struct {
        Texts arguments;
        std::string shown;  // in the console, where the run quotes what was typed
    } cases[] = {
        {{"-s", "postgres://app:planted@db/x", "-t", "POSTGRES", "-d", "x", "-u", "app", "-p", "pw"},
         "'//app:***@db/x'"},
        {{"-s", "host=db password=planted", "-t", "POSTGRES", "-d", "x", "-u", "app", "-p", "pw"},
         "'host=db password=***'"},
        {{"-s", "app:planted@db", "-t", "MYSQL", "-d", "x", "-u", "app", "-p", "pw"}, "'***@db'"},
        {{"-s", server.Address(), "-t", "POSTGRES", "-d", "x password=planted", "-u", PostgresServer::kUser, "-p",
          PostgresServer::kPassword},
         "x password=***"},
        {{"-s", server.Address(), "-t", "POSTGRES", "-d", PostgresServer::kDatabase, "-u", "app password=planted", "-p",
          "pw"},
         "app password=***"},
        {{"-s", peer.Address(), "-t", "MSSQLSRV", "-d", TdsPeer::kDatabase, "-u", "app password=planted", "-p", "pw"},
         "app password=***"},
    };
    Tool tool;
    WriteFile(tool.Path("s.sql"), "SELECT 1");
    for (const auto& [arguments, shown] : cases) {
        const Texts traced = {"-i", tool.Path("s.sql"), "-tl", "7", "-tf", tool.Path("t.log")};
        const RunResult console = RunBounded(tool.CommandWith(traced + arguments));
        EXPECT_EQ(console.status, 4) << arguments[1];
        EXPECT_THAT(console.out, HasSubstr(shown));
        const RunResult logged =
            RunBounded(tool.CommandWith(traced + arguments + Texts{"-logfile", tool.Path("l.log")}));
        const std::string log = ReadFile(tool.Path("l.log"));
        EXPECT_THAT(log, HasSubstr(shown));
        const std::string trace = ReadFile(tool.Path("t.log"));
        EXPECT_THAT(trace, HasSubstr(shown));
        for (const std::string& text : {console.out + console.err, logged.out + logged.err, log, trace})
            EXPECT_EQ(text.find("planted"), std::string::npos) << text;
    }
}

TEST(TypedSecrets, AreHiddenWhereTheyStandAndOtherTextStaysWhole) {
    ExpectTypedSecretsHiddenAndOtherTextWhole(PostgresDatabase() + PostgresLogin());
    ExpectTypedSecretsHiddenAndOtherTextWhole(MariaDbLogin());
}

TEST(ProcessList, ShowsThePasswordToNoLibrarysConstructor) {
    // A library's constructor runs once the loader has opened every library, before any code of the program's but the
    // earliest; what it reads in the process list, every local user can read then.
    Tool tool(PostgresDatabase());
    const std::string seen = tool.Path("cmdline");
    tool.SetVariable("LD_PRELOAD="s + CMDLINE_PROBE);
    tool.SetVariable("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    tool.SetVariable("DBEXEC_CMDLINE_PROBE=" + seen);
    const struct {
        Texts arguments;
        std::string shown;
    } cases[] = {{{"-u", PostgresServer::kUser, "-p", PostgresServer::kPassword},
                  "\0-p\0"s + std::string(std::string_view(PostgresServer::kPassword).size(), '*') + '\0'},
                 {{"-u", PostgresServer::kUser, "-p", "planted", "words", "-tl", "0"}, "\0-p\0*******\0*****\0-tl\0"s},
                 {{"-u", PostgresServer::kUser, "/Pplanted"}, "\0/P*******\0"s},
                 {{"-u", PostgresServer::kUser, "-pplanted"}, "\0-p*******\0"s},
                 {{"--password=planted"}, "\0--password=*******\0"s},
                 // A password inside a server, a database or a login typed in, from there on.
                 {{"-s", "postgres://app:planted@db/x"}, "\0-s\0postgres://app:************\0"s},
                 {{"-d", "x password=planted"}, "\0-d\0x password=*******\0"s},
                 {{"-u", "app:planted@db"}, "\0-u\0app:**********\0"s}};
    for (const auto& [arguments, shown] : cases) {
        tool.Execute("SELECT 1", arguments);
        const std::string processList = ReadFile(seen);
        EXPECT_THAT(processList, HasSubstr(shown));
        EXPECT_THAT(processList, Not(HasSubstr("planted")));
        EXPECT_THAT(processList, Not(HasSubstr("s3cret")));
    }
}

TEST(CommandLine, ShowsPathsThatBeginWithPAndHidesThePasswordWhereverTyped) {
    // "/proc/..." and "/pub/..." are no options by the parser's rule, so no password is typed onto them. The first
    // run fails at once (no /pub), after the process list is starred; the second reads the script from standard input
    // and writes the result to standard output, by paths that begin with "/p" too.
    Tool tool(PostgresDatabase());
    const std::string seen = tool.Path("cmdline");
    const std::string trace = tool.Path("t.log");
    tool.SetVariable("LD_PRELOAD="s + CMDLINE_PROBE);
    tool.SetVariable("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    tool.SetVariable("DBEXEC_CMDLINE_PROBE=" + seen);
    const std::string password = PostgresServer::kPassword;
    const std::string stars(password.size(), '*');
    // A password typed onto "-p" is refused before the command line is traced.
    const struct {
        Texts password;
        std::string listed, traced;
    } cases[] = {{{"-p", password}, "\0-p\0" + stars + '\0', "-p ***"},
                 {{"/p", password}, "\0/p\0" + stars + '\0', "/p ***"},
                 {{"-p" + password}, "\0-p" + stars + '\0', "Unknown command line parameter 'p***'"}};
    for (const auto& [typed, listed, traced] : cases) {
        const Texts login = PostgresDatabase() + Texts{"-u", PostgresServer::kUser} + typed;
        RunBounded(tool.CommandWith(Texts{"-i", "/proc/self/cwd/s.sql", "-o", "/pub/r.xml"} + login));
        EXPECT_THAT(ReadFile(seen), AllOf(HasSubstr("\0-i\0/proc/self/cwd/s.sql\0-o\0/pub/r.xml\0"s), HasSubstr(listed),
                                          Not(HasSubstr(password))));

        Command fromStandardInput =
            tool.CommandWith(Texts{"-i", "/proc/self/fd/0", "-o", "/proc/self/fd/1", "-tl", "1", "-tf", trace} + login);
        fromStandardInput.input = "SELECT 'read' AS v";
        const RunResult result = RunBounded(fromStandardInput);
        EXPECT_THAT(result.out, HasSubstr(typed.size() > 1 ? R"(value="read")" : "FAILED - 1199")) << traced;
        EXPECT_THAT(ReadFile(seen), AllOf(HasSubstr("\0-i\0/proc/self/fd/0\0-o\0/proc/self/fd/1\0"s), HasSubstr(listed),
                                          Not(HasSubstr(password))));
        EXPECT_THAT(ReadFile(trace), AllOf(HasSubstr(traced), Not(HasSubstr(password))));
        if (typed.size() > 1) {
            EXPECT_THAT(ReadFile(trace), HasSubstr("-i /proc/self/fd/0 -o /proc/self/fd/1")) << traced;
        }
    }
}

/// The client libraries' variables that would choose another server are removed first thing, while the program has
/// one thread, before the console watcher, whose handler reads the environment, and the trace start: the trace shows
/// the environment that the run goes on with, and the variables that only shape the session, and names the removed
/// ones without their values.
TEST(TraceFile, ShowsTheEnvironmentWithoutTheVariablesThatTheRunRemovesBeforeAnyThread) {
    Tool tool(PostgresDatabase() + PostgresLogin());
    const Texts removed = {"PGHOST", "PGSERVICE", "MYSQL_TCP_PORT", "MYSQL_HOME", "TDSPORT", "TDSVER"};
    for (const std::string& name : removed)
        tool.SetVariable(name + "=planted");
    tool.SetVariable("PGTZ=UTC");
    const std::string trace = tool.Path("t.log");
    EXPECT_THAT(tool.Execute("SELECT 1", {"-tl", "1", "-tf", trace}), Succeeded());
    const std::string text = ReadFile(trace);
    for (const std::string& name : removed)
        EXPECT_EQ(EnvironmentLine(text, name), "") << name;
    EXPECT_EQ(EnvironmentLine(text, "PGTZ"), "PGTZ=UTC");
    // Named once, after the environment, so that whoever reads why a run reached its server sees what was set.
    constexpr std::string_view kRemoved =
        "\nRemoved from the environment before connecting, so that only the connection data choose the server: ";
    const size_t at = text.find(kRemoved);
    ASSERT_NE(at, std::string::npos);
    const std::string named = text.substr(at + kRemoved.size(), text.find('\n', at + 1) - at - kRemoved.size());
    for (const std::string& name : removed)
        EXPECT_THAT(", " + named + ",", HasSubstr(", " + name + ",")) << name;
    EXPECT_EQ(text.find("planted"), std::string::npos);
}

/// The trace may hold secrets: a file that others may read or write is left as it is, and the trace goes to a new
/// owner-only name beside it.
TEST(TraceFile, ThatOthersMayReadOrWriteIsLeftAndNotWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to lay out another user's file";
    for (const LaidOutFile::Kind& kind : {LaidOutFile::Kind{"another user's", true, 0666, false},
                                          LaidOutFile::Kind{"root's, that all may write", false, 0666, false}}) {
        SCOPED_TRACE(kind.what);
        const Tool tool(PostgresDatabase() + PostgresLogin());
        const LaidOutFile laidOut(tool.Path("t.log"), kind);
        EXPECT_THAT(tool.Query("SELECT 'traced'", {"-tl", "7", "-tf", tool.Path("t.log")}), Succeeded());
        EXPECT_TRUE(laidOut.IsUntouched());
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(tool.Path(""))) {
            if (const std::string name = entry.path().filename(); name.size() == 12 && name.starts_with("t-"))
                beside.push_back(entry.path());
        }
        ASSERT_EQ(beside.size(), 1U);
        EXPECT_EQ(ModeOf(beside[0]), 0600U);
        EXPECT_THAT(ReadFile(beside[0]),
                    AllOf(HasSubstr("SELECT 'traced'"),
                          HasSubstr(" with mode 666 and 1 name(s), which group or others may read and write. It is "
                                    "left as it stands, and the trace goes to '" +
                                    beside[0] + "'")));
    }
}

TEST(TraceFile, ThatADiskCutsIsToldOnceAndTheRunGoesOn) {
    const Tool tool(PostgresDatabase() + PostgresLogin());
    const std::string disk = tool.Path("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    const auto traced = [&](const std::string& trace) {
        return tool.CommandFor("SELECT 1 GO SELECT 2", {"-o", tool.ResultPath(), "-tl", "7", "-tf", trace});
    };
    // A file system of the run's own, which a trace of level 7 fills while the run connects.
    Command filling = traced(disk + "/t.log");
    filling.argv = Texts{"unshare",
                         "--user",
                         "--map-root-user",
                         "--mount",
                         "sh",
                         "-c",
                         R"(mount -t tmpfs -o size=16k none "$0" && exec "$@")",
                         disk} +
                   filling.argv;
    const std::pair<std::string, Command> cases[] = {{disk + "/t.log", filling}, {"/dev/full", traced("/dev/full")}};
    for (const auto& [trace, command] : cases) {
        SCOPED_TRACE(trace);
        std::filesystem::remove(tool.ResultPath(1));
        const RunResult result = support::Run(command);
        EXPECT_THAT(result, Succeeded());
        EXPECT_EQ(tool.Values(1), Texts{"2"});
        const std::string notice =
            "The trace file '" + trace + "' stopped taking lines: No space left on device. The trace ends there.\n";
        EXPECT_THAT(result.err, HasSubstr(notice));
        EXPECT_EQ(result.err.find("The trace file"), result.err.rfind("The trace file")) << result.err;
    }
}

TEST(FollowUp, IsNeitherWrittenNorFollowedButForOnePostgreSqlRecord) {
    PostgresServer::Shared().Sql("CREATE TABLE IF NOT EXISTS never_read AS SELECT 'followed' AS v");
    MariaDbServer::Shared().Sql("CREATE TABLE IF NOT EXISTS never_read AS SELECT 'followed' AS v");
    const std::pair<Texts, const char*> runs[] = {
        {MariaDbLogin(), "SELECT 'a' AS v, '{never_read}' AS __rs_arrNames"},
        {PostgresDatabase() + PostgresLogin(),
         R"(SELECT v, '{never_read}'::text AS "__rs_arrNames" FROM (VALUES ('a'), ('b')) AS t (v))"},
    };
    for (const auto& [login, script] : runs) {
        const Tool tool(login);
        const RunResult result = tool.Query(script);
        EXPECT_THAT(result, Succeeded()) << script;
        EXPECT_THAT(result.out, Not(HasSubstr("never_read"))) << script;
        EXPECT_THAT(result.out, Not(HasSubstr("__rs_arrNames"))) << script;
        EXPECT_EQ(tool.ResultCount(), 1) << script;
        EXPECT_THAT(ReadFile(tool.ResultPath()), Not(HasSubstr("__rs_arrNames"))) << script;
        EXPECT_THAT(tool.Values(), testing::Contains("a")) << script;
        EXPECT_THAT(tool.Values(), Not(testing::Contains("followed"))) << script;
    }
}

}  // namespace
}  // namespace support
