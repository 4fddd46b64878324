#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "server/db/connection_data.h"
#include "server/db/postgres/conninfo.h"
#include "server/db/postgres/errors.h"
#include "server/db/postgres/factory.h"
#include "server/db/postgres/module.h"
#include "std/base/scope_exit.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/environment.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/network.h"
#include "tests/support/postgres_server.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBPOSTGRES {
namespace {

using namespace ZQDB;
using support::PostgresServer;

class Postgres : public suite::Connected {
protected:
    ZQPAR::ParamsPtr DataWith(std::initializer_list<ZQPAR::param_entry_t> changes) const {
        const ZQPAR::ParamsPtr data = m_server.ConnectionData();
        data->CopyFrom(ZQPAR::MakeParams(changes));
        return data;
    }

    void Raise(const std::wstring& sqlState) const {
        Execute(L"DO $$ BEGIN RAISE 'raised' USING ERRCODE = '" + sqlState + L"'; END $$");
    }

    static std::wstring Setting(DbInnerConnection* connection, const std::wstring& name) {
        return Select(connection, L"current_setting('" + name + L"')")->GetWstring();
    }

    PostgresServer& m_server = PostgresServer::Shared();
};

TEST_F(Postgres, ClassifiesErrorsByTheirExactSqlState) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"40P01", ERR_CONFLICT_VICTIM},   {L"40001", ERR_GENERIC},           {L"57014", ERR_GENERIC},
        {L"53000", ERR_SERVER_NO_MEMORY},  {L"53400", ERR_SERVER_NO_MEMORY},  {L"53100", ERR_IO},
        {L"XX000", ERR_DB_CORRUPT},        {L"XX002", ERR_DB_CORRUPT},        {L"08999", ERR_GENERIC},
        {L"08006", ERR_CONNECTION_BROKEN}, {L"42P01", ERR_CONNECTION_BROKEN},  // Once broken, always broken.
    };
    for (const auto& expected : cases) {
        const support::ReportCapture reports;
        EXPECT_ERROR(expected.second, Raise(expected.first)) << expected.first;
        EXPECT_EQ(reports.From(L"ZQDBPOSTGRES").size(), expected.second == ERR_CONFLICT_VICTIM ? 0u : 1u);
        EXPECT_EQ(m_connection->CheckConnection(false), expected.second != ERR_CONNECTION_BROKEN);
    }
}

TEST_F(Postgres, AnErrorQuotesTheServerAndTheStatementAndANoticeIsOnlyTraced) {
    EXPECT_EQ(support::MessageOf([&] { Execute(L"SELECT 1/0"); }),
              L"Generic db error: \"[22012]`ERROR:  division by zero\n`,  LastStatement=`SELECT 1/0`\"");
    EXPECT_THAT(support::MessageOf([&] { Execute(L"DO $$ BEGIN PERFORM nothing; END $$"); }),
                testing::HasSubstr(L"`, Q=`SELECT nothing`,  LastStatement="));
    EXPECT_EQ(FormatPgError("", nullptr, ""), L"`Unspecified error`");

    const support::TraceCapture trace(3);
    Execute(L"DO $$ BEGIN RAISE WARNING 'mind this'; END $$");
    EXPECT_TRUE(trace.Contains("ZQDBPOSTGRES::NoticeReceiver: PG_DIAG_MESSAGE_PRIMARY=mind this"));
}

TEST_F(Postgres, OnlyARefusedLoginOrDatabaseIsMarkedAsRefused) {
    m_server.Sql(
        "DROP DATABASE IF EXISTS closed; DROP ROLE IF EXISTS outsider, crowded, barred; CREATE ROLE outsider LOGIN; "
        "CREATE ROLE crowded LOGIN PASSWORD 'pw' CONNECTION LIMIT 0; CREATE ROLE barred LOGIN PASSWORD 'pw'; "
        "CREATE DATABASE closed; REVOKE CONNECT ON DATABASE closed FROM PUBLIC");
    const std::wstring socket = ZQSTD::Utf8ToWide(m_server.SocketFolder());
    const std::wstring port = std::to_wstring(m_server.Port());
    const std::pair<ZQPAR::ParamsPtr, bool> cases[] = {
        {DataWith({{ZQDBCON_PASSWORD, L"wrong"}}), true},
        {DataWith({{ZQDBCON_HOST, socket.c_str()}, {ZQDBCON_LOGIN2, L"outsider"}}), true},
        {DataWith({{ZQDBCON_DB, L"nowhere"}}), true},
        // A database that the login may not connect to (42501), told after the password was taken.
        {DataWith({{ZQDBCON_DB, L"closed"}, {ZQDBCON_LOGIN2, L"barred"}, {ZQDBCON_PASSWORD, L"pw"}}), true},
        // Texts that libpq would read as settings of their own reach the server as the one name they are.
        {DataWith({{ZQDBCON_DB, (L"host=127.0.0.1 port=" + port + L" dbname=testdb").c_str()}}), true},
        {DataWith({{ZQDBCON_DB, (L"postgresql://127.0.0.1:" + port + L"/testdb").c_str()}}), true},
        {DataWith({{ZQDBCON_LOGIN2, L"tester' dbname='testdb"}}), true},
        // A full server: here the role's own limit (53300), met after the password was taken.
        {DataWith({{ZQDBCON_LOGIN2, L"crowded"}, {ZQDBCON_PASSWORD, L"pw"}}), false},
        {DataWith({{ZQDBCON_PORT, support::FreePort()}}), false},
    };
    for (const auto& attempt : cases) {
        const ZQERR::ErrorPtr error = support::ErrorOf([&] { CreateFactory(attempt.first); });
        ASSERT_TRUE(ZQERR::IsError(error, ZQDB::kModule, ERR_CONNECTION_BROKEN));
        EXPECT_EQ(error->GetSubcode() == kSubcodeLoginRefused, attempt.second) << error->GetMsg();
        EXPECT_THAT(error->GetMsg(), testing::EndsWith(L"`,  LastStatement=`<Unknown>`\""));
        EXPECT_THAT(error->GetMsg(), testing::Not(testing::HasSubstr(L"LOCATION:"))) << "the server's source is noise";
    }
}

TEST_F(Postgres, TheClientLibrarysVariablesDoNotLeadToAnotherServer) {
    // libpq takes an address of the environment, or of a service file that it names, over the host that it is given:
    // here one where no server listens.
    const support::TempDir folder;
    const std::string services = folder.Path("services.conf");
    support::WriteFile(services, "[elsewhere]\nhostaddr=127.0.0.2\n");
    const struct {
        std::optional<std::string> address, serviceFile, service;
    } redirections[] = {{"127.0.0.2", std::nullopt, std::nullopt}, {std::nullopt, services, "elsewhere"}};
    for (const auto& [address, serviceFile, service] : redirections) {
        const support::ScopedEnv hostAddress("PGHOSTADDR", address);
        const support::ScopedEnv file("PGSERVICEFILE", serviceFile);
        const support::ScopedEnv named("PGSERVICE", service);
        // As the module's init does, in a process that starts with them set.
        ZQDBPOSTGRES::g_backend.ForgetClientLibraryVariables();
        const suite::InnerPtr connection = Connect(CreateFactory(m_server.ConnectionData()));
        EXPECT_EQ(Select(connection, L"host(inet_server_addr())")->GetWstring(), L"127.0.0.1");
    }
}

/// libpq's own look-up of a name waits for as long as the resolver's settings say, for each server and attempt
/// afresh: the connect's deadline holds from the look-up on, on the framework's clock, and ends it as a connect that
/// may be tried again.
TEST_F(Postgres, AConnectWhoseNameTheResolverDoesNotAnswerEndsAtItsDeadline) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto connect = [&] { CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}})); };
    const auto expected = [](ZQERR::Error* error) {
        return error->GetId() == ERR_CONNECTION_BROKEN && error->GetSubcode() != kSubcodeLoginRefused &&
               std::wstring_view(error->GetMsg())
                       .find(L"could not look up host \"db.example.com\": no answer within") != std::wstring::npos;
    };
    support::ExpectEachEndAtTheDeadlineUnderSilentNames(ConnectTimeoutSeconds() * 1'000, connect, expected);
}

/// A resolver that gives up within its own time-outs is asked once: libpq, asked again, would wait as long again.
TEST_F(Postgres, AConnectWhoseResolverGivesUpAsksItOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    EXPECT_EQ(support::QuestionsWhenTheResolverGivesUp([&] {
                  const std::wstring message = support::MessageOf([&] {
                      CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}}));
                  });
                  return message.find(
                             L"could not translate host name \"db.example.com\" to address: Temporary failure in "
                             L"name resolution") != std::wstring::npos;
              }),
              support::kQuestionsOfOneLookUp);
}

/// A name's addresses each have their turn within the try, and only the backend's own look-up asks for them: the
/// name server answers once, late, and then falls silent, so a second look-up by libpq (a host without `hostaddr`)
/// would end the try at its deadline. A first address that takes the connection and never answers leaves the live
/// second its turn.
TEST_F(Postgres, ANameWhoseFirstAddressIsSilentConnectsToItsSecondInTheFirstTry) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto connect = [&](int port) {
        CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
    };
    support::ExpectEachToReachTheLiveSecondAddress(m_server.Port(), 2'000, ConnectTimeoutSeconds() * 500, connect);
}

/// A first address whose server has answered is slow, not silent: it keeps what is left of the try past its turn,
/// and the login ends there, not at the second address.
TEST_F(Postgres, AFirstAddressWhoseServerHasAnsweredKeepsTheRestOfTheTry) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    // The request for TLS, which the server declines, and the start-up message: the server's request for the
    // password is on its way.
    support::ExpectASlowFirstAddressToKeepTheRestOfTheTry(
        m_server.Port(), 5, 200, 2, ConnectTimeoutSeconds() * 750, [&](int port) {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
        });
}

/// A try over addresses that all take the connection and never answer still ends by its deadline, though each has
/// its turn and the name server falls silent after its one answer.
TEST_F(Postgres, ATryOverOnlySilentAddressesEndsByItsDeadline) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto expected = [](ZQERR::Error* error) {
        return error->GetId() == ERR_CONNECTION_BROKEN && error->GetSubcode() != kSubcodeLoginRefused &&
               std::wstring_view(error->GetMsg()).find(L"no answer within") != std::wstring::npos;
    };
    support::ExpectATryOverOnlySilentAddressesToEndAtTheDeadline(
        ConnectTimeoutSeconds() * 1'000,
        [&](int port) {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
        },
        expected);
}

/// A name that the name server says does not exist fails the try with the resolver's words, after one look-up:
/// libpq, asked again, would wait for the name server again.
TEST_F(Postgres, ANameThatDoesNotExistFailsTheTryAfterOneLookUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::NameServer names({.addresses = {}, .noSuchName = true, .delayMs = 2'000});
    support::Child child([&] {
        names.UseInThisProcess("");
        const std::wstring message = support::MessageOf([&] {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}}));
        });
        return message.find(
                   L"could not translate host name \"db.example.com\" to address: Name or service not known") !=
                       std::wstring::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(names.QuestionsFor(support::kTestName), support::kQuestionsOfOneLookUp);
}

/// A server that has asked for the password and then answers too slowly has refused nothing: the connect times out
/// and may be tried again, as MySQL's and SQL Server's do. Only what the server answers is a refusal.
TEST_F(Postgres, AConnectThatTimesOutAfterThePasswordWasAskedForIsNoRefusedLogin) {
    const support::DrippingProxy proxy(m_server.Port(), 20);
    support::FakeClock clock;
    auto attempt = std::async(std::launch::async, [&] {
        return support::ErrorOf([&] { CreateFactory(DataWith({{ZQDBCON_PORT, proxy.Port()}})); });
    });
    // The request for TLS, which the server declines, the start-up message, and the first answer to the server's
    // request for the password.
    ASSERT_TRUE(support::WaitUntil([&] { return proxy.ClientReads() >= 3; }, 20'000));
    clock.Skip(ConnectTimeoutSeconds() * 1'000);
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "not given up";
    const ZQERR::ErrorPtr error = attempt.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ERR_CONNECTION_BROKEN);
    EXPECT_NE(error->GetSubcode(), kSubcodeLoginRefused);
    EXPECT_THAT(error->GetMsg(), testing::HasSubstr(L"no answer within"));
    EXPECT_EQ(proxy.Connections(), 1);
}

/// libpq reads a list of servers after ',', and the resolver "127.0.0.01" or "127.1" as 127.0.0.1, which each reach
/// the server; a stored host is held to the forms before any connect.
TEST_F(Postgres, AHostThatNamesNoSingleServerIsRefusedBeforeAnyConnect) {
    const std::wstring hosts[] = {L"127.0.0.1," + std::to_wstring(m_server.Port()),
                                  L"127.0.0.01",
                                  L"127.1",
                                  L"0x7f.0.0.1",
                                  L"::1",
                                  L"localhost;sslmode=disable"};
    for (const std::wstring& host : hosts)
        EXPECT_ERROR(ERR_UNSUPPORTED_CONFIGURATION, CreateFactory(DataWith({{ZQDBCON_HOST, host.c_str()}}))) << host;
}

TEST_F(Postgres, SetsTheSessionUp) {
    m_server.Sql(
        "CREATE DATABASE \"it's\" ENCODING LATIN1 TEMPLATE template0;"
        "ALTER DATABASE \"it's\" SET default_transaction_isolation = serializable");
    const suite::InnerPtr own = Connect(CreateFactory(
        DataWith({{ZQDBCON_DB, L"it's"}, {ZQDBCON_SCHEMA, L"My \"s\"; --"}, {ZQDBCON_TABLESPACE, L"pg_default"}})));
    EXPECT_EQ(Setting(own, L"search_path"), LR"("My ""s""; --", public)");
    EXPECT_EQ(Setting(own, L"default_tablespace"), L"pg_default");
    EXPECT_EQ(Setting(own, L"transaction_isolation"), L"read committed");
    EXPECT_EQ(Setting(own, L"application_name"), L"Talvoren Sentrel");
    EXPECT_EQ(Select(own, L"chr(233)")->GetWstring(), L"\u00E9");
    EXPECT_EQ(Select(own, L"pg_backend_pid()")->GetLongLong(), own->GetSessionId());

    const suite::InnerPtr plain = Connect(CreateFactory(DataWith({{ZQDBCON_DB, L""}, {ZQDBCON_SCHEMA, L"ignored"}})));
    EXPECT_EQ(Select(plain, L"current_database()")->GetWstring(), L"postgres");
    EXPECT_EQ(Setting(plain, L"search_path"), LR"("$user", public)");
}

TEST_F(Postgres, TheFactoryTellsTheVersionAndTracesTheSettings) {
    const support::TraceCapture trace(1);
    int32_t major = 0, minor = 0, flags = 1;
    CreateFactory(m_server.ConnectionData())->GetServerVersion(major, minor, flags);
    EXPECT_EQ(std::to_string(major * 10'000 + minor), m_server.Sql("SHOW server_version_num"));
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(trace.Contains("POSTGRES: fsync='off'"));

    CheckServerVersion(110'000);
    EXPECT_TRUE(trace.Contains("Postgres version is 11.0 (11.0) nFullVersion=0xB0000"));
    EXPECT_ERROR(ERR_UNSUPPORTED_SERVER_VERSION, CheckServerVersion(100'023));
}

TEST_F(Postgres, StoredCodeCanTellWhetherItIsInATransaction) {
    const auto autocommit = [&] { return Setting(m_connection, L"qg_db_session.autocommit"); };
    EXPECT_EQ(autocommit(), L"1");
    for (const bool commit : {true, false}) {
        m_connection->TransBegin();
        EXPECT_EQ(autocommit(), L"0");
        m_connection->TransEnd(commit);
        EXPECT_EQ(autocommit(), L"1");
    }
}

TEST_F(Postgres, ACommitThatStoresNothingFails) {
    CreateTable(L"n INT UNIQUE DEFERRABLE INITIALLY DEFERRED");
    for (const wchar_t* spoiler : {L"SELECT 1/0", L"INSERT INTO t VALUES (1)"}) {
        m_connection->TransBegin();
        Execute(L"INSERT INTO t VALUES (1)");
        support::ErrorOf([&] { Execute(spoiler); });
        EXPECT_ERROR(ERR_GENERIC, m_connection->TransEnd(true));
        EXPECT_EQ(Select(L"count(*) FROM t")->GetInt(), 0);
        EXPECT_EQ(Setting(m_connection, L"qg_db_session.autocommit"), L"1");
    }
}

TEST_F(Postgres, ABeginThatFailsHalfWayIsRolledBack) {
    m_server.Sql(
        "CREATE SCHEMA trap; CREATE FUNCTION trap.set_config(text, text, bool) RETURNS int "
        "LANGUAGE sql AS 'SELECT 1/$2::int'");
    Execute(L"SET search_path = trap, pg_catalog");
    EXPECT_ERROR(ERR_GENERIC, m_connection->TransBegin());
    Execute(L"RESET search_path");
    m_connection->TransBegin();
    m_connection->TransEnd(true);
}

TEST_F(Postgres, ATransactionThatATextLeavesOpenIsRolledBack) {
    CreateTable(L"n INT");
    EXPECT_EQ(support::MessageOf([&] { Execute(L"BEGIN; INSERT INTO t VALUES (1)"); }),
              L"Lost transaction detected, last operation='BEGIN; INSERT INTO t VALUES (1)'");
    // A text that fails names its own error, and its transaction is rolled back all the same.
    EXPECT_ERROR(ERR_GENERIC, Execute(L"BEGIN; INSERT INTO t VALUES (2); SELECT 1/0"));
    Execute(L"BEGIN; INSERT INTO t VALUES (3); COMMIT");

    const suite::RecordsetPtr last = Query(L"SELECT 0; SELECT n FROM t");
    EXPECT_FALSE(last->GetNextRecordset());
    EXPECT_EQ(FirstColumn(last), L"3");
}

// The server runs a text as one transaction, which the conflict rolls back whole, unless the text has committed a part
// before it: in a COMMIT of its own, or in the code of a CALL or DO that is its only statement.
TEST_F(Postgres, ATextMayRunAgainAfterAConflictOnlyWhenItCommittedNothingItself) {
    Execute(
        L"CREATE OR REPLACE FUNCTION lose() RETURNS void LANGUAGE plpgsql AS $$ "
        L"BEGIN RAISE 'lost' USING ERRCODE = '40P01'; END $$");
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(m_connection);
    const std::pair<std::function<void()>, bool> cases[] = {
        {[&] { Execute(L"SELECT 1; SELECT lose()"); }, true},
        {[&] { Execute(L"SELECT 1; COMMIT; SELECT lose()"); }, false},
        {[&] { Raise(L"40P01"); }, false},
        {[&] { lowLevel->ExecuteQuery("SELECT lose()", dbic_rs_no); }, true},
        {[&] { lowLevel->ExecuteQuery("END; SELECT lose()", dbic_rs_no); }, false},
        {[&] {
             m_connection->TransBegin();
             const ZQSTD::ScopeExit rollBack([&] { m_connection->TransEnd(false); });
             Execute(L"SELECT lose()");
         },
         false},
    };
    for (const auto& [run, isSafe] : cases) {
        const std::function<void()>& attempt = run;
        EXPECT_ERROR(ERR_CONFLICT_VICTIM, attempt());
        EXPECT_EQ(m_connection->IsRerunSafe(), isSafe);
    }
}

TEST_F(Postgres, ATextIsNeverCutAtANul) {
    using namespace std::string_literals;
    CreateTable(L"n INT");
    Execute(L"INSERT INTO t VALUES (1)");
    EXPECT_ERROR(ERR_GENERIC, Execute(L"DELETE FROM t\0 WHERE n = 2"s));
    EXPECT_EQ(m_server.Sql("SELECT n FROM t"), "1");
}

TEST_F(Postgres, AKillInMidQueryOrAnUnfinishedCopyBreaksTheConnection) {
    const suite::InnerPtr victim = Connect(m_factory);
    std::thread sleeper([&] { EXPECT_ERROR(ERR_CONNECTION_BROKEN, Select(victim, L"pg_sleep(600)")); });
    support::WaitUntil(
        [&] { return Select(L"count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'")->GetBool(); });
    m_connection->KillSession(victim->GetSessionId());
    sleeper.join();
    EXPECT_FALSE(victim->CheckConnection(false));

    EXPECT_THAT(support::MessageOf([&] { Execute(L"COPY (SELECT 1) TO STDOUT"); }),
                testing::StartsWith(L"Unexpected transaction state (PQTRANS_ACTIVE)"));
    EXPECT_FALSE(m_connection->CheckConnection(false));
}

}  // namespace
}  // namespace ZQDBPOSTGRES
