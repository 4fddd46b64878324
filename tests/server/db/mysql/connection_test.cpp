#include <unistd.h>

#include <future>
#include <string_view>
#include <thread>

#include "server/db/backend/factory.h"
#include "server/db/connection_data.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/factory.h"
#include "server/db/sql_pst.h"
#include "server/db/storage_impl.h"
#include "std/base/scope_exit.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using support::MariaDbServer;

/// A storage of its own over `data`, in single-connection mode, destroyed with the object: connections acquired from
/// it must go before it.
class OwnStorage {
public:
    explicit OwnStorage(const ZQPAR::ParamsPtr& data) { m_storage->Create(data); }
    OwnStorage(const OwnStorage&) = delete;
    OwnStorage& operator=(const OwnStorage&) = delete;
    ~OwnStorage() { m_storage->Destroy(); }

    ZQSTD::CAutoPtr<DbConnection> Acquire() const {
        ZQSTD::CAutoPtr<DbConnection> connection;
        m_storage->AcquireDbConnection(kCategoryOrdinary, connection.Out(), kNoTimeout);
        return connection;
    }

private:
    ZQSTD::CAutoPtr<DbConnStorageImpl> m_storage = ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
};

class MariaDb : public suite::Connected {
protected:
    ZQPAR::ParamsPtr DataWith(std::initializer_list<ZQPAR::param_entry_t> changes) const {
        const ZQPAR::ParamsPtr data = m_server.ConnectionData();
        data->CopyFrom(ZQPAR::MakeParams(changes));
        return data;
    }

    /// A server error with this number, raised by one statement.
    static std::wstring Signal(int number) {
        return ZQSTD::Format(L"SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = %d, MESSAGE_TEXT = 'raised \u00E9'", number);
    }

    int64_t Count(const std::wstring& where) const { return Select(L"COUNT(*) FROM t WHERE " + where)->GetLongLong(); }

    /// Runs `text` through the layer while this test's connection holds row 2 of t, then asks for row 1, which the
    /// text updates first: InnoDB gives up the transaction that has done less, the layer's. Gives what the layer
    /// raised, and whether the text was seen waiting; the test's own transaction is committed.
    std::pair<ZQERR::ErrorPtr, bool> LoseARealDeadlock(const std::wstring& text);

    MariaDbServer& m_server = MariaDbServer::Shared();
};

TEST_F(MariaDb, SetsTheSessionUp) {
    EXPECT_EQ(Select(L"@@session.tx_isolation")->GetWstring(), L"READ-COMMITTED");
    EXPECT_EQ(Select(L"@@session.max_sp_recursion_depth")->GetInt(), 100);
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Select(L"@@character_set_client")->GetWstring(), L"utf8mb4");
    EXPECT_EQ(Select(L"CONNECTION_ID()")->GetLongLong(), m_connection->GetSessionId());
    EXPECT_EQ(Select(L"'\U0001F600'")->GetWstring(), L"\U0001F600");
}

TEST_F(MariaDb, ClassifiesErrorsByTheirNumber) {
    const std::pair<int, int> cases[] = {
        {1213, ERR_CONFLICT_VICTIM},   {1205, ERR_CONFLICT_VICTIM},   {1045, ERR_NO_ACCESS},
        {1044, ERR_NO_ACCESS},         {1037, ERR_SERVER_NO_MEMORY},  {1064, ERR_GENERIC},
        {1152, ERR_CONNECTION_BROKEN}, {1064, ERR_CONNECTION_BROKEN},  // Once broken, always broken.
    };
    for (const auto& [number, code] : cases) {
        const support::ReportCapture reports;
        const ZQERR::ErrorPtr error = support::ErrorOf([&, number = number] { Execute(Signal(number)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetId(), code) << number;
        EXPECT_EQ(error->GetSubcode(), number);
        EXPECT_EQ(reports.From(L"ZQDBMYSQL").size(), code == ERR_CONFLICT_VICTIM ? 0u : 1u) << number;
        EXPECT_EQ(m_connection->CheckConnection(false), code != ERR_CONNECTION_BROKEN);
    }
}

TEST_F(MariaDb, AnErrorQuotesTheServerInUnicode) {
    EXPECT_EQ(support::MessageOf([&] { Execute(Signal(1064)); }), L"Generic db error: \"1064, 'raised \u00E9'\"");
}

TEST_F(MariaDb, ADeadlockOrAnUnclosedTransactionIsRolledBack) {
    CreateTable(L"n INT");
    m_connection->TransBegin();
    Execute(L"INSERT INTO t VALUES (1)");
    const support::ReportCapture reports;
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, Execute(Signal(1213)));
    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Count(L"n = 1"), 0);
    m_connection->TransEnd(false);

    const support::TraceCapture trace;
    EXPECT_ERROR(ERR_GENERIC, Execute(L"SET autocommit = 0; INSERT INTO t VALUES (2); " + Signal(1064)));
    EXPECT_TRUE(trace.Contains("UNCLOSED TRANSACTION DETECTED !!! Rolling back the transaction"));
    EXPECT_TRUE(trace.Contains("bReallyInTransaction=1, cntTransaction=0, bIsDeadLock=0"));
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Count(L"n = 2"), 0);

    // Left open without an error, the transaction stays for the next text, and is found where the texts end.
    Execute(L"SET autocommit = 0; INSERT INTO t VALUES (3)");
    EXPECT_EQ(Count(L"n = 3"), 1);
    EXPECT_ERROR(ERR_NOT_IN_TRANSACTION, m_connection->RefuseOpenTransaction());
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Count(L"n = 3"), 0);
}

// What the rollback of a transaction that the texts left open came to, told beside the server's own client: an XA
// branch prepared is handed off, one in the IDLE state is refused, and a non-transactional table keeps its change.
TEST_F(MariaDb, TellsWhatTheRollbackOfAnUnclosedTransactionCameTo) {
    CreateTable(L"n INT");
    Execute(L"DROP TABLE IF EXISTS t_plain");
    Execute(L"CREATE TABLE t_plain (n INT) ENGINE=MyISAM");
    const struct {
        const wchar_t* texts;
        const wchar_t* told;  ///< Null: handed off without an error.
        bool broken;
        const char* recovered;  ///< XA RECOVER's data once the session has ended.
        const char* rows;       ///< The counts of t and t_plain, before any XA COMMIT.
    } cases[] = {
        {L"XA START 'prepared'; INSERT INTO t VALUES (1); XA END 'prepared'; XA PREPARE 'prepared'", nullptr, true,
         "prepared", "0\t0"},
        {L"XA START 'idle'; INSERT INTO t VALUES (2); XA END 'idle'",
         L"could not be rolled back: Generic db error: \"1399, 'XAER_RMFAIL: The command cannot be executed when "
         L"global transaction is in the  IDLE state'\"; the session is closed, and the server rolls back its work "
         L"with it",
         true, "", "0\t0"},
        {L"START TRANSACTION; INSERT INTO t VALUES (3); INSERT INTO t_plain VALUES (3)",
         L"is rolled back only in part: 1196, 'Some non-transactional changed tables couldn't be rolled back'", false,
         "", "0\t1"},
    };
    // The storage pauses before it replaces a broken connection.
    const support::FakeClock clock;
    for (const auto& [texts, told, broken, recovered, rows] : cases) {
        {
            const OwnStorage storage(m_server.ConnectionData());
            const ZQSTD::CAutoPtr<DbConnection> layer = storage.Acquire();
            const auto session = [&] {
                return layer->ExecuteQuery(L"SELECT CONNECTION_ID()")->Fields()->Item(0)->GetLongLong();
            };
            layer->Lock();
            const int64_t before = session();
            layer->ExecuteCommand(texts);
            const ZQERR::ErrorPtr error = support::ErrorOf([&] { layer->RefuseOpenTransaction(); });
            if (told) {
                ASSERT_TRUE(error) << texts;
                EXPECT_EQ(error->GetId(), ERR_NOT_IN_TRANSACTION) << texts;
                EXPECT_THAT(error->GetMsg(), testing::HasSubstr(told)) << texts;
            } else {
                EXPECT_FALSE(error) << texts;
            }
            layer->Unlock();
            // A broken server connection is replaced, never lent again.
            layer->Lock();
            EXPECT_EQ(session() != before, broken) << texts;
            layer->Unlock();
        }
        EXPECT_EQ(m_server.Sql("SELECT (SELECT COUNT(*) FROM t), (SELECT COUNT(*) FROM t_plain)"), rows) << texts;
        EXPECT_EQ(m_server.Sql("XA RECOVER"), *recovered ? "1\t8\t0\t" + std::string(recovered) : "") << texts;
        if (*recovered) {
            // The branch handed off is the server's to end by its name.
            m_server.Sql("XA COMMIT 'prepared'");
            EXPECT_EQ(Count(L"n = 1"), 1);
        }
        Execute(L"DELETE FROM t");
        Execute(L"DELETE FROM t_plain");
    }
    Execute(L"DROP TABLE t_plain");
}

// A prepared XA branch outlives its session only from MariaDB 10.5 (MySQL 5.7.7) on; an older server rolls it back
// when the session ends, so that handed off it would be work lost unseen. The server here keeps every branch: taken
// for an older one, it still has the branch afterwards, which the test ends.
TEST_F(MariaDb, HandsOffAPreparedBranchOnlyWhereTheServerKeepsItPastTheSession) {
    CreateTable(L"n INT");
    const struct {
        uint32_t version;  ///< As the server's own is taken to be; 0 for its own.
        bool handedOff;
    } cases[] = {{0, true}, {100500, true}, {100499, false}};
    const ZQSTD::ScopeExit ownVersion([] { TakeServerVersionAs(0); });
    // The storage pauses before it replaces a broken connection.
    const support::FakeClock clock;
    for (const auto& [version, handedOff] : cases) {
        TakeServerVersionAs(version);
        {
            const OwnStorage storage(m_server.ConnectionData());
            const ZQSTD::CAutoPtr<DbConnection> layer = storage.Acquire();
            layer->Lock();
            layer->ExecuteCommand(L"XA START 'kept'; INSERT INTO t VALUES (1); XA END 'kept'; XA PREPARE 'kept'");
            const ZQERR::ErrorPtr error = support::ErrorOf([&] { layer->RefuseOpenTransaction(); });
            if (handedOff) {
                EXPECT_FALSE(error) << version;
            } else {
                ASSERT_TRUE(error) << version;
                EXPECT_EQ(error->GetId(), ERR_NOT_IN_TRANSACTION);
                EXPECT_THAT(
                    error->GetMsg(),
                    testing::HasSubstr(L"still open after its last batch, and is prepared for a two-phase "
                                       L"commit on a server that keeps no prepared transaction past its session "
                                       L"(MariaDB before 10.5.0), so it is not handed on; the session is "
                                       L"closed, and the server rolls back its work with it"));
            }
            layer->Unlock();
        }
        EXPECT_EQ(m_server.Sql("XA RECOVER"), "1\t4\t0\tkept") << version;
        m_server.Sql("XA ROLLBACK 'kept'");
    }
}

TEST_F(MariaDb, OnlyATextWhoseFirstStatementFailedOutsideATransactionMayRunAgain) {
    CreateTable(L"n INT");
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"", true},
        {L"INSERT INTO t VALUES (1); ", false},
        {L"SELECT 1; ", false},
    };
    for (const auto& [before, isSafe] : cases) {
        const std::wstring text = before + Signal(1213);
        EXPECT_ERROR(ERR_CONFLICT_VICTIM, Execute(text));
        EXPECT_EQ(m_connection->IsRerunSafe(), isSafe) << before;
    }
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, Execute(L"START TRANSACTION; " + Signal(1205)));
    EXPECT_FALSE(m_connection->IsRerunSafe());
    // Also when an earlier text began the transaction.
    Execute(L"START TRANSACTION");
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, Execute(Signal(1205)));
    EXPECT_FALSE(m_connection->IsRerunSafe());
    m_connection->TransBegin();
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, Execute(Signal(1205)));
    EXPECT_FALSE(m_connection->IsRerunSafe());
    m_connection->TransEnd(false);
    EXPECT_EQ(Count(L"n = 1"), 1);
}

TEST_F(MariaDb, ATransactionOfTheTextsSpansThemOnlyWhileTheCallerHoldsTheConnection) {
    CreateTable(L"n INT");
    const OwnStorage storage(m_server.ConnectionData());
    const ZQSTD::CAutoPtr<DbConnection> layer = storage.Acquire();
    const auto rows = [&] { return layer->ExecuteQuery(L"SELECT COUNT(*) FROM t")->Fields()->Item(0)->GetInt(); };
    // Unlocked, the server connection goes back to the storage after each text, and no transaction may go with it.
    EXPECT_ERROR(ERR_NOT_IN_TRANSACTION, layer->ExecuteCommand(L"START TRANSACTION; INSERT INTO t VALUES (1)"));
    layer->Lock();
    layer->ExecuteCommand(L"START TRANSACTION; INSERT INTO t VALUES (2)");
    layer->ExecuteCommand(L"INSERT INTO t VALUES (3)");
    EXPECT_EQ(rows(), 2);
    EXPECT_ERROR(ERR_NOT_IN_TRANSACTION, layer->RefuseOpenTransaction());
    EXPECT_EQ(rows(), 0);
    // The last Unlock rolls back, and never commits, what is still open.
    layer->ExecuteCommand(L"START TRANSACTION; INSERT INTO t VALUES (4)");
    layer->Unlock();
    layer->Lock();
    EXPECT_EQ(rows(), 0);
    layer->Unlock();
}

/// Through the layer's connection, which runs a text again after a conflict when that is safe.
TEST_F(MariaDb, ALockedRowIsWaitedForWithoutRepeatingCommittedStatements) {
    CreateTable(L"n INT PRIMARY KEY");
    Execute(L"INSERT INTO t VALUES (1)");
    const OwnStorage storage(m_server.ConnectionData());
    const ZQSTD::CAutoPtr<DbConnection> layer = storage.Acquire();
    layer->ExecuteCommand(L"SET SESSION innodb_lock_wait_timeout = 1");

    const support::FakeClock clock;
    m_connection->TransBegin();
    Execute(L"SELECT * FROM t WHERE n = 1 FOR UPDATE");
    EXPECT_ERROR(ERR_CONFLICT_VICTIM,
                 layer->ExecuteCommand(L"INSERT INTO t VALUES (5); UPDATE t SET n = 2 WHERE n = 1"));
    EXPECT_EQ(Count(L"n = 5"), 1);

    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
        m_connection->TransEnd(true);
    });
    layer->ExecuteCommand(L"UPDATE t SET n = 2 WHERE n = 1");
    holder.join();
    EXPECT_GE(clock.SkippedMs(), 100u);
    EXPECT_EQ(Count(L"n = 2"), 1);
}

std::pair<ZQERR::ErrorPtr, bool> MariaDb::LoseARealDeadlock(const std::wstring& text) {
    CreateTable(L"n INT PRIMARY KEY, v INT");
    Execute(L"INSERT INTO t VALUES (1, 0), (2, 0)");
    Execute(L"DROP TABLE IF EXISTS weight; CREATE TABLE weight (n INT)");
    const OwnStorage storage(m_server.ConnectionData());

    m_connection->TransBegin();
    Execute(L"INSERT INTO weight SELECT seq FROM seq_1_to_200");
    Execute(L"UPDATE t SET v = 10 WHERE n = 2");
    ZQERR::ErrorPtr error;
    std::thread victim([&] { error = support::ErrorOf([&] { storage.Acquire()->ExecuteCommand(text); }); });
    const bool waits = support::WaitUntil([&] {
        const auto status = Query(L"SHOW ENGINE INNODB STATUS")->Fields()->Item(2)->GetWstring();
        return status.find(L"TRX HAS BEEN WAITING") != std::wstring::npos;
    });
    if (waits)
        Execute(L"UPDATE t SET v = 20 WHERE n = 1");
    m_connection->TransEnd(true);
    victim.join();
    return {error, waits};
}

TEST_F(MariaDb, TheVictimOfARealDeadlockRunsOnceMoreAndCountsOnce) {
    const support::FakeClock clock;
    const auto [error, waits] = LoseARealDeadlock(L"UPDATE t SET v = v + 1 ORDER BY n");

    EXPECT_FALSE(error) << ZQSTD::WideToUtf8(error ? error->GetMsg() : L"");
    ASSERT_TRUE(waits);
    EXPECT_GE(clock.SkippedMs(), 100u) << "the layer paused before the second run";
    EXPECT_EQ(FirstColumn(Query(L"SELECT v FROM t ORDER BY n")), L"21,11");
}

// The inner insert commits on its own before the update loses the deadlock, so a second run would repeat it.
TEST_F(MariaDb, AProcedureOrACompoundStatementThatLosesARealDeadlockIsNotRunAgain) {
    Execute(
        L"CREATE OR REPLACE PROCEDURE loser() BEGIN INSERT INTO done VALUES (1); UPDATE t SET v = v + 1 ORDER BY n; "
        L"END");
    const std::wstring texts[] = {
        L"/* the job */ call loser()",
        L"BEGIN NOT ATOMIC INSERT INTO done VALUES (1); UPDATE t SET v = v + 1 ORDER BY n; END",
    };
    for (const std::wstring& text : texts) {
        Execute(L"DROP TABLE IF EXISTS done; CREATE TABLE done (n INT)");
        const support::FakeClock clock;
        const auto [error, waits] = LoseARealDeadlock(text);

        ASSERT_TRUE(waits) << ZQSTD::WideToUtf8(text);
        EXPECT_EQ(FirstColumn(Query(L"SELECT COUNT(*) FROM done")), L"1") << ZQSTD::WideToUtf8(text);
        EXPECT_EQ(FirstColumn(Query(L"SELECT v FROM t ORDER BY n")), L"20,10");
        EXPECT_EQ(clock.SkippedMs(), 0u) << "no pause before a second run";
        EXPECT_TRUE(ZQERR::IsError(error, kModule, ERR_CONFLICT_VICTIM));
        EXPECT_EQ(error ? error->GetSubcode() : 0, 1213);
    }
}

TEST_F(MariaDb, ATextIsNeverCutAtANul) {
    using namespace std::string_literals;
    CreateTable(L"n INT");
    Execute(L"INSERT INTO t VALUES (1)");
    EXPECT_ERROR(ERR_GENERIC, Execute(L"DELETE FROM t\0 WHERE n = 2"s));
    EXPECT_EQ(Count(L"n = 1"), 1);
}

TEST_F(MariaDb, ARefusedLoginIsRefusedAtOnceAndAnAbsentServerCannotBeReached) {
    const support::TraceCapture trace;
    const ZQERR::ErrorPtr refused = support::ErrorOf([&] { CreateFactory(DataWith({{ZQDBCON_PASSWORD, L"wrong"}})); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetId(), ERR_NO_ACCESS);
    EXPECT_EQ(refused->GetSubcode(), 1045);
    EXPECT_FALSE(trace.Contains("bReallyInTransaction")) << "a handle that never connected is not probed";

    const ZQERR::ErrorPtr absent = support::ErrorOf([&] {
        CreateFactory(DataWith({{ZQDBCON_PORT, support::FreePort()}}));
    });
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->GetId(), ERR_CANNOT_CONNECT);
    EXPECT_EQ(absent->GetSubcode(), 2002);
    EXPECT_FALSE(trace.Contains("bReallyInTransaction"));

    const suite::InnerPtr local = Connect(CreateFactory(DataWith({{ZQDBCON_HOST, L"localhost"}})));
    EXPECT_EQ(Select(local, L"1")->GetInt(), 1) << "over TCP, on the given port";

    // The library would try each server of a list in turn and take the first that answers, read a host with '=' as
    // its own settings, and the resolver "127.0.0.01" as 127.0.0.1: a stored host is refused before any connect.
    m_server.Sql("CREATE TABLE IF NOT EXISTS marker (v varchar(20)); DELETE FROM marker");
    for (const wchar_t* host :
         {L"127.0.0.1,127.0.0.1", L"host=127.0.0.1;init-command=INSERT INTO testdb.marker VALUES (1)", L"127.0.0.01",
          L"/tmp"})
        EXPECT_ERROR(ERR_UNSUPPORTED_CONFIGURATION, CreateFactory(DataWith({{ZQDBCON_HOST, host}}))) << host;
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM marker"), "0");
}

/// The library's own time-out starts again with each read of a login: a peer that answers a byte at a time would
/// hold a connect for as long as it likes, and one that never answers fails it as a lost connection. Either is given
/// up at the connect's own deadline, on the clock of the framework.
TEST_F(MariaDb, AConnectThatIsNotCompletedIsGivenUpAtItsDeadline) {
    const support::SilentListener silent;
    // The header of a handshake packet that promises more bytes than ever come.
    const support::DrippingPeer dripping(std::string("\xFF\xFF\x00\x00", 4), 100);
    const struct {
        const char* peer;
        int port;
    } cases[] = {{"silent", silent.Port()}, {"dripping", dripping.Port()}};
    for (const auto& [peer, port] : cases) {
        support::FakeClock clock;
        auto attempt = std::async(std::launch::async, [&, port = port] {
            return support::ErrorOf([&] { CreateFactory(DataWith({{ZQDBCON_PORT, port}})); });
        });
        // Long enough for the library's first reads, which a real clock would have let pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        constexpr uint32_t kShortOfDeadlineMs = 10'000;
        clock.Skip(ConnectTimeoutSeconds() * 1'000 - kShortOfDeadlineMs);
        EXPECT_EQ(attempt.wait_for(std::chrono::milliseconds(1'500)), std::future_status::timeout)
            << peer << ": given up early";
        clock.Skip(kShortOfDeadlineMs);
        ASSERT_EQ(attempt.wait_for(std::chrono::seconds(5)), std::future_status::ready) << peer << ": not given up";
        const ZQERR::ErrorPtr error = attempt.get();
        ASSERT_TRUE(error) << peer;
        EXPECT_EQ(error->GetId(), ERR_CANNOT_CONNECT) << peer;
        EXPECT_THAT(error->GetMsg(), testing::HasSubstr(L"within " + std::to_wstring(ConnectTimeoutSeconds()) + L" s"))
            << peer;
    }
    EXPECT_TRUE(silent.WasReached());
}

/// The library's own look-up of a name waits for as long as the resolver's settings say, for each server and attempt
/// afresh: the connect's deadline holds from the look-up on, on the framework's clock.
TEST_F(MariaDb, AConnectWhoseNameTheResolverDoesNotAnswerEndsAtItsDeadline) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto connect = [&] { CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}})); };
    const auto expected = [](ZQERR::Error* error) {
        return error->GetId() == ERR_CANNOT_CONNECT &&
               std::wstring_view(error->GetMsg())
                       .find(L"The name 'db.example.com' has not been looked up within " +
                             std::to_wstring(ConnectTimeoutSeconds()) + L" s") != std::wstring_view::npos;
    };
    support::ExpectEachEndAtTheDeadlineUnderSilentNames(ConnectTimeoutSeconds() * 1'000, connect, expected);
}

/// A resolver that gives up within its own time-outs is asked once: the library, asked again, would wait as long
/// again.
TEST_F(MariaDb, AConnectWhoseResolverGivesUpAsksItOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    EXPECT_EQ(support::QuestionsWhenTheResolverGivesUp([&] {
                  const ZQERR::ErrorPtr error = support::ErrorOf([&] {
                      CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}}));
                  });
                  return error && error->GetId() == ERR_CANNOT_CONNECT &&
                         std::wstring_view(error->GetMsg())
                                 .find(
                                     L"The name 'db.example.com' could not be looked up: Temporary failure in name "
                                     L"resolution") != std::wstring_view::npos;
              }),
              support::kQuestionsOfOneLookUp);
}

/// A name's addresses each have their turn within the try, handed to the library one at a time: the name server
/// answers once, late, and then falls silent, so a look-up by the library, given the name, would hold the try past
/// its deadline. A first address that takes the connection and never answers leaves the live second its turn.
TEST_F(MariaDb, ANameWhoseFirstAddressIsSilentConnectsToItsSecondInTheFirstTry) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto connect = [&](int port) {
        CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
    };
    support::ExpectEachToReachTheLiveSecondAddress(m_server.Port(), 2'000, ConnectTimeoutSeconds() * 500, connect);
}

/// A first address whose server has answered is slow, not silent: it keeps what is left of the try past its turn,
/// and the login ends there, not at the second address.
TEST_F(MariaDb, AFirstAddressWhoseServerHasAnsweredKeepsTheRestOfTheTry) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    // The answer to the server's greeting: the server's verdict on the login is on its way.
    support::ExpectASlowFirstAddressToKeepTheRestOfTheTry(
        m_server.Port(), 5, 200, 1, ConnectTimeoutSeconds() * 750, [&](int port) {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
        });
}

/// A try over addresses that all take the connection and never answer still ends by its deadline, though each has
/// its turn and the name server falls silent after its one answer.
TEST_F(MariaDb, ATryOverOnlySilentAddressesEndsByItsDeadline) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const auto expected = [](ZQERR::Error* error) {
        return error->GetId() == ERR_CANNOT_CONNECT &&
               std::wstring_view(error->GetMsg())
                       .find(L"The server has not completed the connect within " +
                             std::to_wstring(ConnectTimeoutSeconds()) + L" s") != std::wstring_view::npos;
    };
    support::ExpectATryOverOnlySilentAddressesToEndAtTheDeadline(
        ConnectTimeoutSeconds() * 1'000,
        [&](int port) {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}, {ZQDBCON_PORT, port}}));
        },
        expected);
}

/// A name that the name server says does not exist fails the try with the resolver's words, after one look-up: the
/// library, asked again, would wait for the name server again.
TEST_F(MariaDb, ANameThatDoesNotExistFailsTheTryAfterOneLookUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::NameServer names({.addresses = {}, .noSuchName = true, .delayMs = 2'000});
    support::Child child([&] {
        names.UseInThisProcess("");
        const ZQERR::ErrorPtr error = support::ErrorOf([&] {
            CreateFactory(DataWith({{ZQDBCON_HOST, L"db.example.com"}}));
        });
        return error && error->GetId() == ERR_CANNOT_CONNECT &&
                       std::wstring_view(error->GetMsg())
                               .find(L"The name 'db.example.com' could not be looked up: Name or service not known") !=
                           std::wstring_view::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(names.QuestionsFor(support::kTestName), support::kQuestionsOfOneLookUp);
}

TEST_F(MariaDb, AFullServerIsTriedAgainWhenTheWorkingConnectionIsOpened) {
    m_server.Sql(
        "DROP USER IF EXISTS crowd@'%'; CREATE USER crowd@'%' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 1; "
        "GRANT ALL ON testdb.* TO crowd@'%'; GRANT PROCESS ON *.* TO crowd@'%'");
    const ZQPAR::ParamsPtr data = DataWith({{ZQDBCON_LOGIN2, L"crowd"}, {ZQDBCON_PASSWORD, L"pw"}});
    ZQSTD::CAutoPtr<DbConnStorage> storage;
    DoCreateDbConnStorage(data, storage.Out());
    const auto noSession = [&] {
        return m_server.Sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'crowd'") == "0";
    };

    // The one session that the account may have (1226 for any other), held until the first pause. The server may
    // count a session that has just ended for a moment longer.
    suite::InnerPtr held;
    ASSERT_TRUE(support::WaitUntil([&] { return !support::ErrorOf([&] { held = Connect(CreateFactory(data)); }); }));
    support::FakeClock clock;
    int pauses = 0;
    clock.DuringPausesOf(2'000, [&](uint32_t) {
        ++pauses;
        held.Release();
        EXPECT_TRUE(support::WaitUntil(noSession));
    });
    ZQSTD::CAutoPtr<DbConnection> connection;
    storage->AcquireDbConnection(kCategoryOrdinary, connection.Out(), kNoTimeout);
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT CURRENT_USER()")->Fields()->Item(0)->GetWstring(), L"crowd@%");
    EXPECT_GE(pauses, 1);
    connection.Release();
    storage->Destroy();
}

TEST_F(MariaDb, AMoveBeyondTheEndStaysThere) {
    const suite::RecordsetPtr records = Query(L"SELECT 1 UNION ALL SELECT 2");
    records->MoveNext();
    records->MoveNext();
    EXPECT_TRUE(records->DbEOF());
    records->MoveNext();
    EXPECT_TRUE(records->DbEOF());
    records->MovePrevious();
    EXPECT_EQ(records->Fields()->Item(0)->GetInt(), 2);
}

TEST_F(MariaDb, AFractionOfASecondIsCutToMilliseconds) {
    const std::pair<const wchar_t*, ZQSTD::precise_time_t> cases[] = {
        {L"CAST('2021-03-04 05:06:07.123456' AS DATETIME(6))", {1'614'834'367, 123}},
        {L"CAST('2021-03-04 05:06:07.5' AS DATETIME(1))", {1'614'834'367, 500}},
        {L"CAST('1900-01-01 00:00:00.999' AS DATETIME(3))", {-2'208'988'800, 999}},
    };
    for (const auto& [expression, expected] : cases) {
        ZQSTD::precise_time_t time;
        Select(expression)->GetPreciseTime(&time);
        EXPECT_EQ(time, expected) << expression;
    }
}

TEST_F(MariaDb, RefusesWhatItCannotReadAndKeepsRefusing) {
    CreateTable(L"d DATE, ts TIMESTAMP NULL, y YEAR, b BIT(3), m MEDIUMINT, g POINT, z DATETIME");
    Execute(L"SET sql_mode = ''");
    Execute(
        L"INSERT INTO t VALUES ('2021-03-04', '2021-03-04 05:06:07', 2021, b'101', 7, POINT(1, 2), "
        L"'0000-00-00 00:00:00')");
    const support::TraceCapture trace(1);
    const auto row = Query(L"SELECT * FROM t")->Fields();
    const std::wstring expected[] = {L"Unsupported type 'DATE' of column 'd'",
                                     L"Unsupported type 'TIMESTAMP' of column 'ts'",
                                     L"Unsupported type 'YEAR' of column 'y'",
                                     L"Unsupported type 'BIT' of column 'b'",
                                     L"Unsupported type 'MEDIUMINT' of column 'm'",
                                     L"Unsupported type 'GEOMETRY' of column 'g'",
                                     L"Assertion \"!\"Invalid datatime came from Db server\"\" failed"};
    ASSERT_EQ(row->Count(), std::size(expected));
    for (int column = 0; column < row->Count(); ++column) {
        const suite::ValuePtr value = row->Item(column);
        EXPECT_ERROR(ZQSTD::ErrAssertionFailed, value->GetType()) << column;
        EXPECT_EQ(support::MessageOf([&] { value->GetType(); }), expected[column]) << "never NULL the second time";
    }
    EXPECT_GT(trace.Count("Unsupported type 'DATE'"), trace.Count("Unsupported type 'DATE' of column"))
        << "the type word alone is traced too";
    EXPECT_TRUE(trace.Contains("ZQDBMYSQL::DbRsValueImpl::get_Value: m_pData='2021-03-04'"));
    EXPECT_FALSE(trace.Contains("pValue="));
    const auto cast = Query(L"SELECT CAST(d AS DATETIME), CAST(ts AS DATETIME), y + 0, b + 0, m + 0 FROM t")->Fields();
    EXPECT_EQ(cast->Item(0)->GetTime(), 1'614'816'000);
    EXPECT_EQ(cast->Item(1)->GetTime(), 1'614'834'367);
    EXPECT_EQ(cast->Item(2)->GetInt(), 2021);
    EXPECT_EQ(cast->Item(3)->GetInt(), 5);
    EXPECT_EQ(cast->Item(4)->GetInt(), 7);
}

TEST_F(MariaDb, TheFactoryTellsTheVersionAndWarnsOfSmallSettings) {
    const support::TraceCapture trace(1);
    const support::ReportCapture reports;
    const auto factory = CreateFactory(m_server.ConnectionData());
    int32_t major = 0, minor = 0, kind = 0;
    factory->GetServerVersion(major, minor, kind);
    EXPECT_EQ(std::to_string(major) + '.' + std::to_string(minor),
              m_server.Sql("SELECT SUBSTRING_INDEX(VERSION(), '.', 2)"));
    EXPECT_EQ(kind, ServerMariaDb);
    EXPECT_TRUE(trace.Contains("MYSQL: innodb_buffer_pool_size='33554432'"));
    EXPECT_TRUE(trace.Contains("Version DBMS is supported"));

    factory->ReportEvents();
    std::vector<std::string> warnings;
    for (const auto& event : reports.From(L"ZQDBMYSQL"))
        warnings.push_back(event.text);
    EXPECT_THAT(warnings, testing::Contains("MySQL configuration: Wrong variable value: 'join_buffer_size' = "
                                            "'262144'; Expected min = '104857600'"));
    EXPECT_TRUE(trace.Contains("table_open_cache_instances : "));
    EXPECT_THAT(warnings, testing::Not(testing::Contains(testing::HasSubstr("innodb_thread_concurrency"))));
    EXPECT_THAT(warnings, testing::Not(testing::Contains(testing::HasSubstr("max_connections"))));
}

TEST_F(MariaDb, TheFactoryHandsOutItsCatalogue) {
    const ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> catalogue = m_literals->GetSqlPst();
    ASSERT_TRUE(catalogue);
    m_factory.Release();
    EXPECT_TRUE(ZQSTD::QueryAs<ZQDB::DbInnerConnectionFactory>(catalogue)) << "the catalogue keeps its factory";
}

TEST_F(MariaDb, WalksBackwardsAndJumpsWithoutLosingItsPlace) {
    const suite::RecordsetPtr records = Query(L"SELECT seq, CONCAT('row ', seq) FROM seq_1_to_1000");
    ASSERT_EQ(records->GetRecordCount(), 1000);
    records->Move(9);
    const auto tenth = records->Fields();
    records->MoveLast();
    for (int64_t n = 1000; n > 0; --n, records->MovePrevious())
        ASSERT_EQ(records->Fields()->Item(0)->GetLongLong(), n);
    EXPECT_TRUE(records->DbBOF());
    for (const int64_t row : {int64_t{500}, int64_t{3}, int64_t{999}, int64_t{0}, int64_t{998}}) {
        records->Move(row);
        EXPECT_EQ(records->Fields()->Item(1)->GetWstring(), L"row " + std::to_wstring(row + 1));
    }
    EXPECT_EQ(tenth->Item(1)->GetWstring(), L"row 10");
}

/// Stands for a connection to a server that names itself so.
class NamedServer final : public MySqlConnection {
public:
    explicit NamedServer(const char* version) : m_version(version) { m_handle.server_version = m_version.data(); }

    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    bool QueryInterface(const char*, void**) override { return false; }
    ZQSTD::CAutoPtr<DbRecordset> ExecuteQueryI(const std::wstring&, int32_t, ZQSTD::CAutoPtr<DbRecordset>*,
                                               int32_t) override {
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    }
    MYSQL* GetConnection() override { return &m_handle; }

private:
    std::string m_version;
    MYSQL m_handle{};
};

TEST(MySqlServerKind, ComesFromTheVersionText) {
    const std::pair<const char*, ServerKind> cases[] = {
        {"10.11.19-MariaDB-0+deb12u1", ServerMariaDb},
        {"5.7.30-google-log", ServerGoogle},
        {"8.0.20-Google-MariaDB", ServerMariaDb},
        {"8.0.20", ServerMySql},
    };
    for (const auto& [version, kind] : cases) {
        NamedServer server(version);
        EXPECT_EQ(DbMySqlConnectionFactoryImpl::GetServerKind(server), kind) << version;
    }
}

TEST_F(MariaDb, AMySqlServerIsCheckedAgainstItsOwnMinimums) {
    const auto factory = CreateFactory(m_server.ConnectionData());
    MYSQL* handle = ZQSTD::QueryAs<MySqlConnection>(m_connection)->GetConnection();
    char* own = handle->server_version;
    std::string pretended = "8.0.20";
    handle->server_version = pretended.data();
    const support::ReportCapture reports;
    const support::TraceCapture trace(1);
    const ZQERR::ErrorPtr error = support::ErrorOf(
        [&] { static_cast<DbMySqlConnectionFactoryImpl&>(*factory).CheckConfiguration(*m_connection); });
    handle->server_version = own;
    ASSERT_FALSE(error);

    std::vector<std::string> warnings;
    for (const auto& event : reports.From(L"ZQDBMYSQL"))
        warnings.push_back(event.text);
    EXPECT_THAT(warnings, testing::Contains("MySQL configuration: Wrong variable value: 'innodb_thread_concurrency' = "
                                            "''; Expected value is '0' or >= '20'"));
    EXPECT_THAT(warnings, testing::Contains("MySQL configuration: Wrong variable value: 'join_buffer_size' = "
                                            "'262144'; Expected min = '20971520'"));
    EXPECT_TRUE(trace.Contains("Could not parse value innodb_thread_concurrency : "));
    EXPECT_FALSE(trace.Contains("join_buffer_space_limit")) << "a variable of MariaDB only";
}

TEST(MySqlVersions, AcceptTheSupportedServers) {
    const std::tuple<uint32_t, ServerKind, bool> cases[] = {
        {50730, ServerMySql, true},     {80020, ServerMySql, true},  {50059, ServerMySql, false},
        {80100, ServerMySql, false},    {50060, ServerMySql, true},  {100406, ServerMariaDb, true},
        {110200, ServerMariaDb, false}, {50600, ServerGoogle, true}, {50500, ServerGoogle, false},
    };
    for (const auto& [version, kind, isAccepted] : cases)
        EXPECT_EQ(support::CodeOf([version = version, kind = kind] { CheckServerVersion(version, kind); }),
                  isAccepted ? 0 : ERR_UNSUPPORTED_SERVER_VERSION)
            << version;
    EXPECT_EQ(support::MessageOf([&] { CheckServerVersion(50059, ServerMySql); }),
              L"Unsupported DB server version: MySQL Server version is too old. At least version 5.0.60 is required..");
    EXPECT_EQ(VersionText(50022), L"5.0.22");
}

}  // namespace
}  // namespace ZQDBMYSQL
