#include <algorithm>
#include <fstream>
#include <thread>

#include "server/db/storage.h"
#include "std/base/module.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "tests/apps/dbexec/tool.h"
#include "tests/server/db/tsql/fixture.h"
#include "tests/support/cutting_proxy.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/stored_connection.h"
#include "tests/support/trace_capture.h"
#include "zaz/prss/module.h"

namespace ZQDBADO {
namespace {

using support::FailedWith;
using support::Succeeded;
using support::Texts;
using support::Tool;

class TsqlErrors : public TsqlBackend {
protected:
    static Texts Login(const std::string& address, const std::string& database, const std::string& password) {
        return {"-s", address, "-t", "MSSQLSRV", "-d", database, "-u", Server().user, "-p", password};
    }
    static Texts Login() { return Login(Server().address, Server().database, Server().password); }

    /// Runs a batch on a connection of its own.
    void Run(const std::wstring& batch) {
        const auto connection = Connect();
        connection->ExecuteQuery(batch, ZQDB::dbic_rs_no);
    }

    support::RunResult RunIntoDeadlock(const Tool& tool, const std::string& script);

    std::wstring First(const std::wstring& query) {
        const auto connection = Connect();
        return connection->ExecuteQuery(query, kAllResults)->Fields()->Item(0)->GetWstring();
    }
};

/// The peer's folder, or empty; a case that needs its insides then skips.
std::string PeerDir() {
    return support::TsqlServer::PeerDir();
}

/// SQL on the peer's PostgreSQL side, as its superuser.
std::string PeerSql(const std::string& sql) {
    std::ifstream ports(PeerDir() + "/ports");
    std::string line, port;
    while (std::getline(ports, line))
        if (line.starts_with("PG_PORT="))
            port = line.substr(8);
    const support::Command psql{
        .argv = {PeerDir() + "/install/bin/psql", "host=127.0.0.1 port=" + port + " user=postgres dbname=babelfish_db",
                 "-Atc", sql},
        .environment = {"PGPASSWORD=Tester_pass1"}};
    return support::ClientOutput(support::Run(psql), "psql");
}

/// Logins the peer has seen so far.
long PeerLogins() {
    const std::string log = support::ReadFile(PeerDir() + "/log/server.log");
    long count = 0;
    for (size_t at = log.find("TDS7 Login\n"); at != std::string::npos; at = log.find("TDS7 Login\n", at + 1))
        ++count;
    return count;
}

TEST_F(TsqlErrors, ARefusedLoginOrDatabaseIsNoAccessAfterOneAttempt) {
    const long before = PeerDir().empty() ? 0 : PeerLogins();
    const Tool wrongPassword(Login(Server().address, Server().database, Server().password + "x"));
    EXPECT_THAT(wrongPassword.Execute("SELECT 1"), FailedWith("1965"));
    if (!PeerDir().empty()) {
        EXPECT_EQ(PeerLogins() - before, 1);
    }
    // SQL Server refuses a database as 4060 and then 18456, the peer as 911.
    const Tool noDatabase(Login(Server().address, "no_such_database", Server().password));
    EXPECT_THAT(noDatabase.Execute("SELECT 1"), FailedWith("1965"));
}

TEST_F(TsqlErrors, AClosedPortCannotBeConnected) {
    Tool closed(
        Login(Server().Host() + "," + std::to_string(support::FreePort()), Server().database, Server().password));
    // Spares the pauses between the attempts that a server starting up would need.
    closed.SetVariable("ZQVT_UNIT_TEST=1");
    EXPECT_THAT(closed.Execute("SELECT 1"), FailedWith("1966"));
}

/// A port that no server can have fails the same way however often it is tried: the program refuses it before it
/// connects, and the backend refuses a stored one at the first attempt, with no pause for another.
class TsqlImpossiblePort : public TsqlErrors {
protected:
    static constexpr const char* kPortForms =
        ", and a port is 10 to 65535: decimal digits, '0x' and hexadecimal digits, or '0' and octal digits";

    /// Attempts that the storage made, by the program's trace.
    static long Attempts(const std::string& trace) {
        const std::string text = support::ReadFile(trace);
        long count = 0;
        for (size_t at = text.find(kAttempt); at != std::string::npos; at = text.find(kAttempt, at + 1))
            ++count;
        return count;
    }

    /// The server, login and database of the command line kept in the settings, as the installation keeps them.
    static void Store(const std::wstring& host) {
        const ZQPAR::ParamsPtr connection = Server().ConnectionData();
        connection->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(host.c_str()));
        support::StoreConnectionData(connection.Get());
    }

    static constexpr const char* kAttempt = "Starting ZQDB::DbConnStorageImpl::Create";
    const ZQSTD::ModuleScope m_settings{ZQPRSS_Init, ZQPRSS_Deinit};
};

TEST_F(TsqlImpossiblePort, OnTheCommandLineOrInTheSettingsIsRefusedByTheProgramAtOnce) {
    const std::string host = Server().Host();
    // The line that refuses `server` for the port after its comma, as `why` tells.
    const auto afterTheComma = [&](const std::string& server, const std::string& why) {
        return std::pair(server, "Invalid server name '" + server + "': the port after ',' " + why + kPortForms + ".");
    };
    const std::pair<std::string, std::string> refused[] = {
        afterTheComma(host + ",99999", "reads as more than 65535"),
        afterTheComma(host + "\\inst,70000", "reads as more than 65535"),
        afterTheComma(host + ",65536", "reads as more than 65535"),
        afterTheComma(host + ",0", "reads as 0"),
        afterTheComma(host + ",9", "reads as 9"),
        afterTheComma(host + ",12a", "holds 'a'"),
        afterTheComma(host + ",", "is empty"),
        afterTheComma(host + ", 1433", "holds ' '"),
        {host + ":99999", "Invalid port value '99999': it reads as more than 65535" + std::string(kPortForms) + "."},
    };
    for (const auto& [server, line] : refused) {
        const Tool tool(Login(server, Server().database, Server().password));
        const std::string trace = tool.Path("trace.log");
        const support::RunResult result = tool.Execute("SELECT 1", {"-tl", "1", "-tf", trace});
        EXPECT_THAT(result, FailedWith("1199 ('Operation canceled')")) << server;
        EXPECT_THAT(result.out, testing::HasSubstr(line)) << server;
        EXPECT_EQ(Attempts(trace), 0) << server;
    }

    Store(ZQSTD::Utf8ToWide(host) + L",99999");
    const Tool stored;
    const std::string trace = stored.Path("trace.log");
    EXPECT_THAT(
        stored.Execute("SELECT 1", {"-u", Server().user, "-p", Server().password, "-tl", "1", "-tf", trace}),
        FailedWith("1964 ('Unsupported DB configuration: the host '" + host +
                   ",99999' names no single server: the port after ',' reads as more than 65535" + kPortForms + "')"));
    EXPECT_EQ(Attempts(trace), 1);
}

TEST_F(TsqlImpossiblePort, InAStoredConnectionStringOrFailoverPartnerIsTriedOnce) {
    const support::FakeClock clock;
    const support::TraceCapture trace;
    const std::wstring impossible = ZQSTD::Utf8ToWide(Server().Host()) + L",99999";
    const std::wstring stored = L"Provider=SQLOLEDB;Initial Catalog=" + ZQSTD::Utf8ToWide(Server().database) +
                                L";User ID=" + ZQSTD::Utf8ToWide(Server().user) + L";Password=" +
                                ZQSTD::Utf8ToWide(Server().password) + L";Data Source=";
    // The partner is refused even while the first server answers: it would fail on the day it is needed.
    const std::pair<const wchar_t*, std::wstring> settings[] = {
        {L"ZQSRV_CONNECTION_STRING", stored + impossible},
        {L"ZQSRV_CONNECTION_STRING", stored + ZQSTD::Utf8ToWide(Server().address) + L";Failover Partner=" + impossible},
        {ZQDBCON_FAILOVERPARTNER, impossible},
    };
    for (const auto& [name, value] : settings) {
        const ZQPAR::ParamsPtr data = Server().ConnectionData();
        data->ReplaceValue(name, ZQPAR::MakeStringValue(value.c_str()));
        const size_t before = trace.Count(kAttempt);
        ZQSTD::CAutoPtr<ZQDB::DbConnStorage> storage;
        EXPECT_ERROR(ZQDB::ERR_UNSUPPORTED_CONFIGURATION, ZQDB::DoCreateDbConnStorage(data, storage.Out()))
            << ZQSTD::WideToUtf8(value);
        EXPECT_EQ(trace.Count(kAttempt) - before, 1U) << ZQSTD::WideToUtf8(value);
    }
    EXPECT_EQ(clock.SkippedMs(), 0U);
}

// The program takes only the server, database, type, schema and port from the stored connection data: a failover
// partner or a whole connection string kept there never reaches its connection, impossible port or not.
TEST_F(TsqlImpossiblePort, InTheStoredPartnerOrConnectionStringIsNeverReadByTheProgram) {
    const std::wstring impossible = ZQSTD::Utf8ToWide(Server().Host()) + L",99999";
    const std::pair<const wchar_t*, std::wstring> settings[] = {
        {ZQDBCON_FAILOVERPARTNER, impossible},
        {L"ZQSRV_CONNECTION_STRING", L"Provider=SQLOLEDB;Data Source=" + impossible},
    };
    for (const auto& [name, value] : settings) {
        const ZQPAR::ParamsPtr data = Server().ConnectionData();
        data->ReplaceValue(name, ZQPAR::MakeStringValue(value.c_str()));
        support::StoreConnectionData(data.Get());
        EXPECT_THAT(Tool().Execute("SELECT 1", {"-u", Server().user, "-p", Server().password}), Succeeded())
            << ZQSTD::WideToUtf8(name);
    }
}

TEST_F(TsqlErrors, AKilledSessionIsBroken) {
    if (PeerDir().empty())
        GTEST_SKIP() << "needs the peer's PostgreSQL side to kill a session";
    const auto connection = Connect();
    const std::string spid = std::to_string(connection->GetSessionId());
    ASSERT_EQ(PeerSql("SELECT pg_terminate_backend(" + spid + ")"), "t");
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, connection->ExecuteQuery(L"SELECT 1", kAllResults));
    EXPECT_FALSE(connection->CheckConnection(false));
}

TEST_F(TsqlErrors, ATransactionThatTheScriptLeavesOpenIsRolledBackAndFails) {
    Run(L"DROP TABLE IF EXISTS left_open; CREATE TABLE left_open (n int);"
        L"DROP TABLE IF EXISTS left_open_by_trigger; CREATE TABLE left_open_by_trigger (n int);"
        L"IF OBJECT_ID('left_open_begin') IS NOT NULL DROP PROCEDURE left_open_begin");
    Run(L"CREATE TRIGGER left_open_trigger ON left_open_by_trigger AFTER INSERT AS BEGIN TRANSACTION");
    Run(L"CREATE PROCEDURE left_open_begin AS BEGIN TRANSACTION; INSERT INTO left_open VALUES (1)");
    const Tool tool(Login());
    // Each way that a session comes to hold a transaction after a batch, also in a batch that names none. The
    // server itself refuses a procedure or dynamic SQL that ends with more transactions than it began with.
    const struct {
        std::string script, failure;
    } cases[] = {
        {"BEGIN TRANSACTION; INSERT INTO left_open VALUES (1)", "1952 ('Lost transaction detected"},
        {"SET IMPLICIT_TRANSACTIONS ON GO INSERT INTO left_open VALUES (1)", "1952"},
        {"set implicit_transactions on GO INSERT INTO left_open VALUES (1)", "1952"},
        {"SET ANSI_DEFAULTS ON GO INSERT INTO left_open VALUES (1)", "1952"},
        {"BEGIN TRANSACTION GO INSERT INTO left_open VALUES (1) GO SELECT 1",
         "1952 ('Lost transaction detected: a transaction that the script began is still open after its last batch, "
         "and is rolled back')"},
        {"INSERT INTO left_open_by_trigger VALUES (1)", "1952"},
        // The question gets no result in this mode, and the transaction counts as open.
        {"BEGIN TRANSACTION GO INSERT INTO left_open VALUES (1) GO SET PARSEONLY ON",
         "1952 ('The transaction state could not be learned"},
        {"SET PARSEONLY ON", "SET PARSEONLY, NOEXEC, FMTONLY or SHOWPLAN_"},
        {"left_open_begin", "266 'Transaction count after"},
        {"EXEC('BEGIN TRANSACTION; INSERT INTO left_open VALUES (1)')", "266 'Transaction count after"},
        {"sp_executesql N'BEGIN TRANSACTION; INSERT INTO left_open VALUES (1)'", "266 'Transaction count after"},
    };
    for (const auto& [script, failure] : cases) {
        EXPECT_THAT(tool.Execute(script), FailedWith(failure)) << script;
        EXPECT_EQ(First(L"SELECT CAST((SELECT COUNT(*) FROM left_open) + (SELECT COUNT(*) FROM left_open_by_trigger) "
                        L"AS varchar(10))"),
                  L"0")
            << script;
    }
    EXPECT_THAT(tool.Execute("BEGIN TRANSACTION; INSERT INTO left_open VALUES (4); COMMIT"), Succeeded());
    EXPECT_THAT(tool.Execute("SET IMPLICIT_TRANSACTIONS ON GO INSERT INTO left_open VALUES (5); COMMIT"), Succeeded());
    EXPECT_EQ(First(L"SELECT CAST(SUM(n) AS varchar(10)) FROM left_open"), L"9");
}

TEST_F(TsqlErrors, ATransactionMaySpanBatches) {
    Run(L"DROP TABLE IF EXISTS spanned; CREATE TABLE spanned (n int)");
    const Tool tool(Login());
    // The form in which SQL Server's tools write a change of a table.
    EXPECT_THAT(tool.Execute("BEGIN TRANSACTION GO ALTER TABLE spanned ADD m int NULL GO INSERT INTO spanned VALUES "
                             "(1, 2) GO COMMIT"),
                Succeeded());
    EXPECT_THAT(tool.Execute("SET IMPLICIT_TRANSACTIONS ON GO INSERT INTO spanned VALUES (3, 0) GO COMMIT"),
                Succeeded());
    // A batch that fails while one is open names its own error, and the transaction is rolled back.
    EXPECT_THAT(
        tool.Execute("SET XACT_ABORT OFF GO BEGIN TRANSACTION GO INSERT INTO spanned VALUES (10, 0) GO SELECT 1/0"),
        FailedWith("8134 'division by zero"));
    EXPECT_EQ(First(L"SELECT CAST(SUM(n + m) AS varchar(10)) FROM spanned"), L"6");
}

TEST_F(TsqlErrors, ABatchThatFailsInItsTransactionNamesTheServersErrorAndIsRolledBack) {
    Run(L"DROP TABLE IF EXISTS left_failed; CREATE TABLE left_failed (n int)");
    const Tool tool(Login());
    const std::string failure = "8134 'division by zero";
    EXPECT_THAT(tool.Execute("SELECT 1/0"), FailedWith(failure));
    const std::string trace = tool.Path("trace");
    EXPECT_THAT(tool.Execute("SET XACT_ABORT OFF; BEGIN TRANSACTION; INSERT INTO left_failed VALUES (1); SELECT 1/0",
                             {"-tl", "1", "-tf", trace}),
                FailedWith(failure));
    EXPECT_EQ(First(L"SELECT CAST(COUNT(*) AS varchar(10)) FROM left_failed"), L"0");
    EXPECT_THAT(support::ReadFile(trace), testing::HasSubstr(R"(1952/0x0 ("Lost transaction detected)"));
}

/// `text` as it travels in a batch: UTF-16, low byte first.
std::string Utf16(std::string_view text) {
    std::string wire;
    for (const char c : text) {
        wire += c;
        wire += '\0';
    }
    return wire;
}

TEST_F(TsqlErrors, ASessionLostBeforeItsTransactionIsKnownFailsTheRun) {
    Run(L"DROP TABLE IF EXISTS lost_unseen; CREATE TABLE lost_unseen (n int)");
    // The network fails just when the tool asks whether the batch left a transaction open.
    const std::string batch = "BEGIN TRANSACTION; INSERT INTO lost_unseen VALUES (1)";
    const support::CuttingProxy proxy(Server().Port(),
                                      {.after = Utf16(batch), .clientSends = Utf16("SELECT @@TRANCOUNT")});
    const Tool tool(Login(Server().Host() + "," + std::to_string(proxy.Port()), Server().database, Server().password));
    EXPECT_THAT(tool.Execute(batch), FailedWith("1963"));
    EXPECT_EQ(proxy.Cuts(), 1);
    EXPECT_EQ(First(L"SELECT CAST(COUNT(*) AS varchar(10)) FROM lost_unseen"), L"0");
}

TEST_F(TsqlErrors, TellsTheQuestionsOwnErrorAndTheRollbacksWhenALoginMayNotAskTheCount) {
    if (PeerDir().empty())
        GTEST_SKIP() << "needs the peer's PostgreSQL side to take a right from one login";
    Run(L"IF SUSER_ID('no_count') IS NULL CREATE LOGIN no_count WITH PASSWORD = 'No_count_pass1';"
        L"IF USER_ID('no_count') IS NULL CREATE USER no_count FOR LOGIN no_count;"
        L"DROP TABLE IF EXISTS uncounted; CREATE TABLE uncounted (n int); GRANT INSERT ON uncounted TO no_count");
    // @@TRANCOUNT is a function that every role may run, through PUBLIC: every role but this login's database user
    // keeps it on its own, so that the tests beside this one go on.
    PeerSql(
        "DO $$ DECLARE r record; BEGIN FOR r IN SELECT rolname FROM pg_roles WHERE rolname <> 't_no_count' AND "
        "rolname NOT LIKE 'pg\\_%' LOOP EXECUTE format('GRANT EXECUTE ON FUNCTION sys.trancount() TO %I', "
        "r.rolname); END LOOP; END $$; REVOKE EXECUTE ON FUNCTION sys.trancount() FROM PUBLIC");
    const ZQSTD::ScopeExit restore([] { PeerSql("GRANT EXECUTE ON FUNCTION sys.trancount() TO PUBLIC"); });
    // The question fails, and so does the rollback, which asks the count too.
    const Tool tool(
        {"-s", Server().address, "-t", "MSSQLSRV", "-d", Server().database, "-u", "no_count", "-p", "No_count_pass1"});
    const support::RunResult result = tool.Execute("BEGIN TRANSACTION; INSERT INTO uncounted VALUES (1)");
    EXPECT_THAT(result, FailedWith("FAILED - 1952 ('The transaction state could not be learned: SELECT @@TRANCOUNT "
                                   "failed: Generic db error: \"33557097 'permission denied for function trancount"));
    EXPECT_THAT(result.out, testing::HasSubstr("LastStatement='SELECT @@TRANCOUNT'\", so the session counts as in a "
                                               "transaction, and that transaction could not be rolled back: "));
    EXPECT_THAT(result.out, testing::HasSubstr("LastStatement='IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION'\"; the "
                                               "session is closed, and the server rolls back its work with it"));
    EXPECT_THAT(result.out, testing::Not(testing::HasSubstr("PARSEONLY")));
    // As the line says: closed, the session took its work with it.
    EXPECT_EQ(First(L"SELECT CAST(COUNT(*) AS varchar(10)) FROM uncounted"), L"0");
}

/// While `script` runs through the tool, a second session on the peer's PostgreSQL side takes the row of id 2 and,
/// once the tool waits for it, the row of id 1: a deadlock, whose victim is the tool's session, the first to wait.
/// The table is new, so that the tool's update meets the row of id 1 first.
support::RunResult TsqlErrors::RunIntoDeadlock(const Tool& tool, const std::string& script) {
    Run(L"DROP TABLE IF EXISTS deadlocked; CREATE TABLE deadlocked (id int, v int);"
        L"INSERT INTO deadlocked VALUES (1, 0), (2, 0)");
    std::string failure;
    std::thread second([&] {
        try {
            PeerSql(
                "BEGIN; SET LOCAL deadlock_timeout = '10s'; UPDATE t_dbo.deadlocked SET v = v + 10 WHERE id = 2;"
                "DO $$ BEGIN WHILE NOT EXISTS (SELECT FROM pg_stat_activity WHERE wait_event_type = 'Lock') LOOP"
                " PERFORM pg_sleep(0.01); PERFORM pg_stat_clear_snapshot(); END LOOP; END $$;"
                "UPDATE t_dbo.deadlocked SET v = v + 10 WHERE id = 1; COMMIT;");
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    // The second session holds its row before the tool starts.
    support::WaitUntil([] {
        return PeerSql(
                   "SELECT count(*) FROM pg_locks WHERE relation = "
                   "'t_dbo.deadlocked'::regclass AND mode = 'RowExclusiveLock'") != "0";
    });
    const support::RunResult result = tool.Execute(script);
    second.join();
    EXPECT_EQ(failure, "") << "the second session was the victim";
    return result;
}

TEST_F(TsqlErrors, ADeadlockIsRunAgainOnlyWhenNothingWasDone) {
    if (PeerDir().empty())
        GTEST_SKIP() << "needs the peer's PostgreSQL side for the second session";
    Run(L"DROP TABLE IF EXISTS deadlock_log; CREATE TABLE deadlock_log (n int)");
    const Tool tool(Login());
    EXPECT_THAT(RunIntoDeadlock(tool, "UPDATE deadlocked SET v = v + 1"), Succeeded());
    EXPECT_EQ(First(L"SELECT CAST(SUM(v) AS varchar(10)) FROM deadlocked"), L"22");

    // The insert before the victim has been done; a second run would do it twice.
    EXPECT_THAT(RunIntoDeadlock(tool, "INSERT INTO deadlock_log VALUES (1); UPDATE deadlocked SET v = v + 1"),
                FailedWith("1957"));
    EXPECT_EQ(First(L"SELECT CAST(COUNT(*) AS varchar(10)) FROM deadlock_log"), L"1");
    EXPECT_EQ(First(L"SELECT CAST(SUM(v) AS varchar(10)) FROM deadlocked"), L"20");

    // The victim's transaction, begun in an earlier batch, is gone with the insert; a second run would go on without
    // it.
    EXPECT_THAT(RunIntoDeadlock(tool,
                                "BEGIN TRANSACTION GO INSERT INTO deadlock_log VALUES (2) GO UPDATE deadlocked "
                                "SET v = v + 1 GO COMMIT"),
                FailedWith("1957"));
    EXPECT_EQ(First(L"SELECT CAST(COUNT(*) AS varchar(10)) FROM deadlock_log WHERE n = 2"), L"0");
    EXPECT_EQ(First(L"SELECT CAST(SUM(v) AS varchar(10)) FROM deadlocked"), L"20");
}

}  // namespace
}  // namespace ZQDBADO
