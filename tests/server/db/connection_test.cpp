/*
 * Runs pooled connections and their prepared statements against a live PostgreSQL server. A
 * connection borrows a server session for as long as it is locked or in a transaction, and
 * otherwise for a single call; the tests check who holds a session, when it goes back, and what
 * happens if it dies. Another group makes statements fail with chosen error states and counts the
 * attempts in a sequence, to show when a text is run again and when it must not be. The server is
 * also asked through a separate path, m_server, which sees committed work only.
 */
#include <thread>

#include "tests/server/db/storage_fixture.h"
#include "tests/support/process.h"

namespace ZQDB {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

// PostgreSQL's state for a detected deadlock.
constexpr const wchar_t* kDeadlock = L"40P01";
// PostgreSQL's state for a server out of memory.
constexpr const wchar_t* kOutOfMemory = L"53200";

class Connection : public StorageFixture {
protected:
    Connection() {
        OpenWithLimit(2);
        m_connection = Acquire();
        // The counter is a sequence because nextval is not undone by a rollback, so failed
        // attempts stay counted. With failures = 5 the calls that draw 1 to 5 raise the state, and
        // the one that draws 6 passes.
        m_connection->ExecuteCommand(
            L"DROP TABLE IF EXISTS items; CREATE TABLE items (id int, n int);"
            L"DROP SEQUENCE IF EXISTS attempts; CREATE SEQUENCE attempts;"
            L"CREATE OR REPLACE FUNCTION fail_early(failures int, state text) RETURNS void LANGUAGE plpgsql AS $$ "
            L"BEGIN IF nextval('attempts') <= failures THEN RAISE EXCEPTION 'no luck' USING ERRCODE = state; END IF; "
            L"END $$");
    }

    /// Adds a row, after failing with `state` in its first `failures` attempts. A text of plain statements, which a
    /// failure rolls back whole.
    static std::wstring FailingInsert(const wchar_t* state, int failures) {
        return ZQSTD::Format(L"INSERT INTO items VALUES (1, 0); SELECT fail_early(%d, '%ls')", failures, state);
    }

    // A sequence that was never advanced also shows 1, so "1" means at most one attempt.
    std::string Attempts() const { return m_server.Sql("SELECT last_value FROM attempts"); }
    std::string Rows() const { return m_server.Sql("SELECT count(*) FROM items"); }

    // Comes back empty while the connection holds no session.
    static ZQSTD::CAutoPtr<DbInnerConnection> Inner(DbConnection* connection) {
        return ZQSTD::QueryAs<DbInnerConnectionAccessor>(connection)->GetInnerConnection();
    }

    ConnectionPtr m_connection;
};

TEST_F(Connection, HoldsAServerConnectionExactlyWhileLocked) {
    EXPECT_EQ(Number(m_connection, L"SELECT 7"), 7);
    // The query borrowed a session for itself and has already given it back.
    EXPECT_FALSE(Inner(m_connection));

    m_connection->Lock();
    m_connection->Lock();
    // Locks nest: after two locks and one unlock the count is 1 and the session is still held.
    m_connection->Unlock();
    EXPECT_EQ(m_connection->IsLocked(), 1);
    // A second connection has to get another session while this one is held.
    EXPECT_NE(Session(Acquire()), Inner(m_connection)->GetSessionId());
    m_connection->Unlock();
    EXPECT_FALSE(Inner(m_connection));

    // The lock taken for a single call has to be dropped when that call fails too.
    EXPECT_ERROR(ERR_GENERIC, m_connection->ExecuteCommand(L"nonsense"));
    EXPECT_EQ(m_connection->IsLocked(), 0);
    EXPECT_TRUE(m_connection->ExecuteQuery(L"SELECT 1", dbic_rs_no));
}

TEST_F(Connection, OnlyTheOutermostTransactionLevelReachesTheServer) {
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, m_connection->TransCommit());
    // With a lock but no transaction the error is another one, so a caller can tell the two
    // mistakes apart.
    EXPECT_ERROR(ERR_NOT_IN_TRANSACTION, const AutoUnlock lock(m_connection); m_connection->TransRollback());

    m_connection->TransBegin();
    m_connection->TransBegin();
    m_connection->ExecuteCommand(L"INSERT INTO items VALUES (1, 0)");
    // An inner rollback undoes nothing on the server. It only lowers the level from 2 to 1, and
    // the row is still there for the outer commit to keep.
    m_connection->TransRollback();
    EXPECT_EQ(m_connection->GetTransCount(), 1);
    // The row is not committed yet, so the other session doesn't see it.
    EXPECT_EQ(Rows(), "0");
    m_connection->TransCommit();
    EXPECT_EQ(Rows(), "1");

    m_connection->TransBegin();
    m_connection->ExecuteCommand(L"DELETE FROM items");
    m_connection->TransRollback();
    EXPECT_EQ(Rows(), "1");
    // The lock that TransBegin took goes with the outermost end.
    EXPECT_EQ(m_connection->IsLocked(), 0);
}

TEST_F(Connection, AFailedBeginOrCommitLeavesNoTransactionAndNoLock) {
    // A deferred constraint is checked at the commit, so the duplicate ids pass the insert and it
    // is the commit itself that fails.
    m_connection->ExecuteCommand(L"ALTER TABLE items ADD UNIQUE (id) DEFERRABLE INITIALLY DEFERRED");
    m_connection->TransBegin();
    m_connection->ExecuteCommand(L"INSERT INTO items VALUES (1, 0), (1, 0)");
    EXPECT_ERROR(ERR_GENERIC, m_connection->TransCommit());
    EXPECT_EQ(m_connection->IsLocked(), 0);

    // Kills the session while it is idle, so the next begin is the first to notice.
    Kill(Session(m_connection));
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, m_connection->TransBegin());
    EXPECT_EQ(m_connection->GetTransCount(), 0);
    EXPECT_EQ(m_connection->IsLocked(), 0);
}

// The text under test takes row 1, waits until the holder asks for it too, and then asks for row 2, which the holder
// has. Its deadlock_timeout is the shorter, so the server finds the deadlock on its side and gives it up.
TEST_F(Connection, ARealDeadlockRunsATextAgainUnlessItHasCommittedAPart) {
    constexpr const wchar_t* kLoser =
        L"UPDATE items SET n = n + 1 WHERE id = 1; SELECT await_holder(); UPDATE items SET n = n + 1 WHERE id = 2";
    // await_holder waits only in the first attempt, for at most 2,000 naps of 5 ms, and stops once
    // some lock request is waiting. The naps are also the sign by which the main thread knows that
    // the loser has row 1. The shorter timeout is set for the transaction only.
    m_connection->ExecuteCommand(
        L"CREATE OR REPLACE FUNCTION await_holder() RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
        L"PERFORM set_config('deadlock_timeout', '50ms', true); "
        L"IF nextval('attempts') = 1 THEN FOR i IN 1..2000 LOOP "
        L"EXIT WHEN EXISTS (SELECT FROM pg_locks WHERE NOT granted); PERFORM pg_sleep(0.005); END LOOP; END IF; END $$;"
        L"CREATE OR REPLACE PROCEDURE commits_then_loses() LANGUAGE plpgsql AS $$ BEGIN "
        L"INSERT INTO done VALUES (1); COMMIT; UPDATE items SET n = n + 1 WHERE id = 1; PERFORM await_holder(); "
        L"UPDATE items SET n = n + 1 WHERE id = 2; END $$");
    struct Case {
        std::wstring text;
        int error;
        int attempts;
        // The n of rows 1 and 2 at the end. The holder adds 10 to each; the loser adds 1 more if
        // its rerun succeeds, which gives 11, and nothing if it gives up.
        std::string items;
    };
    // The first text is one transaction, so a deadlock undoes all of it and it can start over. The
    // other two have already committed a row into done, and a second run would insert it twice.
    const Case cases[] = {
        {std::wstring(L"INSERT INTO done VALUES (1); ") + kLoser, 0, 2, "11\n11"},
        {std::wstring(L"INSERT INTO done VALUES (1); COMMIT; ") + kLoser, ERR_CONFLICT_VICTIM, 1, "10\n10"},
        {L"CALL commits_then_loses()", ERR_CONFLICT_VICTIM, 1, "10\n10"},
    };
    for (const Case& c : cases) {
        const std::string text = ZQSTD::WideToUtf8(c.text);
        // Restarting the sequence makes the next attempt number 1 again, without which
        // await_holder would not wait.
        m_connection->ExecuteCommand(
            L"DROP TABLE IF EXISTS done; CREATE TABLE done (n int); DELETE FROM items;"
            L"INSERT INTO items VALUES (1, 0), (2, 0); ALTER SEQUENCE attempts RESTART");
        const uint64_t skippedBefore = m_clock.SkippedMs();
        const support::TraceCapture trace(1);

        m_connection->TransBegin();
        // The holder takes row 2 first, with a timeout long enough that it is never the one to
        // find the deadlock.
        m_connection->ExecuteCommand(L"SET LOCAL deadlock_timeout = '1min'; UPDATE items SET n = n + 10 WHERE id = 2");
        ZQERR::ErrorPtr error;
        // The thread acquires its own connection, since one may be used only by the thread that
        // owns it. It writes error, which is read only after the join.
        std::thread loser([&] { error = support::ErrorOf([&] { Acquire()->ExecuteCommand(c.text); }); });
        const bool waits = support::WaitUntil(
            [&] { return m_server.Sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") == "1"; });
        // If the loser never came to its nap, asking for row 1 would prove nothing. The commit and
        // the join still have to run, to free the rows and end the thread.
        if (waits)
            m_connection->ExecuteCommand(L"UPDATE items SET n = n + 10 WHERE id = 1");
        m_connection->TransCommit();
        loser.join();

        // Asserted only after the join, because leaving the test with the thread still joinable
        // would end the process.
        ASSERT_TRUE(waits) << text;
        EXPECT_EQ(error ? error->GetId() : 0, c.error) << text;
        if (error) {
            EXPECT_THAT(ZQSTD::WideToUtf8(error->GetMsg()), HasSubstr("deadlock detected")) << text;
        }
        // One row in every case: either the committed part was not repeated, or the undone insert
        // was made again once.
        EXPECT_EQ(m_server.Sql("SELECT count(*) FROM done"), "1") << text;
        // A rerun may start before the holder, woken by the first loss, has taken row 1, and lose once more.
        if (c.error == 0)
            EXPECT_GE(std::stoi(Attempts()), c.attempts) << text;
        else
            EXPECT_EQ(std::stoi(Attempts()), c.attempts) << text;
        EXPECT_EQ(m_server.Sql("SELECT n FROM items ORDER BY id"), c.items) << text;
        EXPECT_EQ(m_clock.SkippedMs() > skippedBefore, c.error == 0) << text << ": a pause only before a second run";
        EXPECT_EQ(trace.Contains("A database conflict occured"), c.error == 0) << text;
    }
}

TEST_F(Connection, ARerunThatSucceedsPausesAndReportsNothing) {
    const support::ReportCapture reports;
    m_connection->ExecuteCommand(FailingInsert(kDeadlock, 5));
    EXPECT_EQ(Attempts(), "6");
    EXPECT_EQ(Rows(), "1");
    // Five failures mean five pauses of 100 to 2,000 ms each. They pass on the test clock, which
    // adds them up.
    EXPECT_GE(m_clock.SkippedMs(), 5 * 100U);
    EXPECT_LE(m_clock.SkippedMs(), 5 * 2'000U);
    // Reruns are reported only once they have all failed.
    EXPECT_TRUE(reports.From(kModule).empty());
}

TEST_F(Connection, GivesUpAfterSixAttemptsAndReportsEach) {
    struct Case {
        const wchar_t* state;
        int code;
        std::string cause;
    };
    const Case cases[] = {{kDeadlock, ERR_CONFLICT_RECOVERY_FAILED, "a database conflict"},
                          {kOutOfMemory, ERR_SERVER_NO_MEMORY, "memory allocation failure"}};
    for (const Case& c : cases) {
        m_connection->ExecuteCommand(L"ALTER SEQUENCE attempts RESTART");
        const support::ReportCapture reports;
        // Six failures use up every attempt, so the seventh, which would pass, must never be made.
        const auto error = support::ErrorOf([&] { m_connection->ExecuteQuery(FailingInsert(c.state, 6)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetId(), c.code);
        EXPECT_THAT(ZQSTD::WideToUtf8(error->GetMsg()), HasSubstr("no luck"));
        EXPECT_EQ(Attempts(), "6");

        const auto events = reports.From(kModule);
        // Five warnings and one error, in the order of the attempts.
        ASSERT_EQ(events.size(), 6U);
        // Shared by warnings and error. The count is of the reruns left: the first warning says 4,
        // the fifth says 0, and so does the final error.
        const std::string run = " transaction [1-9][0-9]* on thread 0x[0-9a-f]+ due to " + c.cause + "\\. Count = ";
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(events[i].severity, ZQSTD::SeverityWarning);
            EXPECT_THAT(
                events[i].text,
                ContainsRegex("^DEADLOCK\\. [1-9][0-9]?-[1-9][0-9]?-2[0-9]{3} [0-9]+:[0-9]+:[0-9]+\\.[0-9]+UTC  "
                              "Rerunning" +
                              run + std::to_string(4 - i) + "\\. #19"));
        }
        EXPECT_EQ(events[5].severity, ZQSTD::SeverityError);
        EXPECT_THAT(events[5].text, ContainsRegex("^Failed to rerun" + run + "0\\. #19"));
    }
}

TEST_F(Connection, NothingIsRunAgainInsideATransaction) {
    m_connection->TransBegin();
    // A deadlock undoes the whole transaction, including earlier statements that this text doesn't
    // contain, so running the text again could not restore them. The caller gets the conflict and
    // has to start over.
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, m_connection->ExecuteCommand(FailingInsert(kDeadlock, 1)));
    m_connection->TransRollback();
    EXPECT_EQ(Attempts(), "1");
}

TEST_F(Connection, CorruptionIsReportedAndStopsRecreation) {
    const support::ReportCapture reports;
    // XX001 is PostgreSQL's state for corrupted data. Unlike a conflict, it is not tried again.
    EXPECT_ERROR(ERR_DB_CORRUPT, m_connection->ExecuteCommand(FailingInsert(L"XX001", 1)));
    ASSERT_EQ(reports.From(kModule).size(), 1U);
    EXPECT_THAT(reports.From(kModule)[0].text, HasSubstr("Database seems to be corrupt -- restarting.\n#1962"));

    // Starts the module once more in the same process; the database must still count as failed
    // after that.
    const ZQSTD::ModuleScope secondStart(ZQDB_Init, ZQDB_Deinit);
    EXPECT_TRUE(HasDatabaseFailed());
}

TEST_F(Connection, MisuseEndsTheProcess) {
    struct Case {
        const char* trace;
        // Takes the pointer by reference, so that a case can release the connection as well as
        // call it.
        void (*misuse)(ConnectionPtr&);
    };
    const Case cases[] = {
        {"attempt to unlock unlockled connection", [](ConnectionPtr& c) { c->Unlock(); }},
        {"Unclosed transaction", [](ConnectionPtr& c) { c->TransBegin(), c->Unlock(); }},
        {"Unlocked connection", [](ConnectionPtr& c) { c->Lock(), c.Release(); }},
        {"not connection owner", [](ConnectionPtr& c) { std::thread([&] { c->Lock(); }).join(); }},
        {"not connection owner", [](ConnectionPtr& c) { std::thread([&] { c.Release(); }).join(); }},
    };
    // The parent lets go of its connection and storage first. Each child opens its own, and the
    // misuse ends only that child.
    m_connection.Release();
    Close();
    for (const Case& c : cases) {
        // Set up before the child starts, so that what the child traces as it ends can be checked
        // here.
        const support::TraceCapture trace(1);
        EXPECT_EQ(InChild([&] {
                      Open();
                      ConnectionPtr connection = Acquire();
                      c.misuse(connection);
                  }),
                  1);
        EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
    }
}

TEST_F(Connection, ForwardsTheBackendsServicesAsItsOwn) {
    const auto literals = ZQSTD::QueryAs<DbLiterals>(m_connection);
    const auto extended = ZQSTD::QueryAs<DbLiterals2>(m_connection);
    // Asking the literals for the connection leads back to the same object, so the service is part
    // of the connection and not a separate object handed out.
    EXPECT_EQ(ZQSTD::QueryAs<DbConnection>(literals), m_connection);
    EXPECT_EQ(Number(m_connection, L"SELECT " + literals->Int64Literal(-3)), -3);
    // The column names mean nothing; only the generated text is compared with what the storage's
    // own service gives.
    EXPECT_EQ(extended->DateDiffMin(L"a", L"b"), m_storage->GetLiterals2()->DateDiffMin(L"a", L"b"));
    EXPECT_TRUE(m_connection->CreateValue()->IsNull());

    int32_t major = 0;
    int32_t minor = 0;
    int32_t flags = 0;
    ZQSTD::QueryAs<DbServerVersion>(m_connection)->GetDbServerVersion(major, minor, flags);
    // stoi stops at the first character that is no digit, so only the major number is compared.
    EXPECT_EQ(major, std::stoi(m_server.Sql("SHOW server_version")));

    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(m_connection);
    // The low-level interface does not borrow a session for the call, as ExecuteCommand does; the
    // caller has to hold the lock.
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, lowLevel->ExecuteQuery("SELECT 5", kRsDefault));
    const AutoUnlock lock(m_connection);
    EXPECT_EQ(lowLevel->ExecuteQuery("SELECT 5", kRsDefault)->Fields()->Item(0)->GetInt(), 5);
    // 65,535 passes the range check and gets as far as the unsupported feature; 65,536 is already
    // refused as a parameter.
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, lowLevel->CreateServerSideRs(L"SELECT 5", 65'535));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, lowLevel->CreateServerSideRs(L"SELECT 5", 65'536));
}

// Adds statements that insert one recognisable row each, so the table shows which of them ran and
// how often.
class Statement : public Connection {
protected:
    // Needs the connection locked. The parameter is set to ten times the id, so the statement made
    // with id 2 inserts 2|20.
    ZQSTD::CAutoPtr<DbPreparedStmt> Inserter(const wchar_t* name, int id) const {
        const prepstmt_parinfo_t parameters[] = {{dbvtInt32, 0, kParamInput}};
        auto statement = m_connection->CreatePreparedStatement(
            name, prepstmt_props_t(ZQSTD::Format(L"INSERT INTO items VALUES (%d, ?);", id), parameters));
        statement->GetParameters()->Item(0)->Create(id * 10, dbvtInt32);
        return statement;
    }
};

TEST_F(Statement, IsKeptByItsExactNameWithTheServerConnection) {
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, Inserter(L"a", 1));
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, m_connection->GetPreparedStatement(L"a"));
    {
        const AutoUnlock lock(m_connection);
        // Held while another statement takes over the name "a", to show that it can still be run.
        const auto replaced = Inserter(L"a", 1);
        Inserter(L"a", 2);
        // Names differ by case, so this does not replace "a".
        Inserter(L"A", 3);
        // A null name is kept as the empty one, under which the loop below finds it.
        Inserter(nullptr, 4);
        replaced->ExecuteNoRs();
    }
    // A new lock gets the same session back, and with it the statements kept there.
    const AutoUnlock lock(m_connection);
    for (const wchar_t* name : {L"a", L"A", L""})
        m_connection->GetPreparedStatement(name)->ExecuteNoRs();
    EXPECT_FALSE(m_connection->GetPreparedStatement(L"b"));
    // Row 1 came from the replaced statement, the others from the three names, once each.
    EXPECT_EQ(m_server.Sql("SELECT * FROM items ORDER BY id"), "1|10\n2|20\n3|30\n4|40");
}

TEST_F(Statement, KeptPastUnlockNeverReachesAnotherUsersConnection) {
    m_connection->Lock();
    const auto statement = Inserter(L"a", 1);
    const auto parameters = statement->GetParameters();
    m_connection->Unlock();
    // Works without a lock as long as nobody else has taken the session: the statement borrows it
    // again for the run.
    statement->ExecuteNoRs();
    EXPECT_EQ(Rows(), "1");

    // From here on the session belongs to someone else, so every use of the statement is refused,
    // even through the parameter list fetched earlier.
    const Lease otherUser(m_storage);
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, statement->ExecuteNoRs());
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, statement->Execute(kRsDefault));
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, statement->GetParameters());
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, parameters->Item(0));
    EXPECT_EQ(Rows(), "1");
}

TEST_F(Statement, IsGoneAfterItsConnectionWasKilledAndRecreated) {
    m_connection->Lock();
    const auto statement = Inserter(L"a", 1);
    // The session ends itself, so this very call reports the loss.
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, m_connection->ExecuteCommand(L"SELECT pg_terminate_backend(pg_backend_pid())"));
    m_connection->Unlock();

    // The lock now gets a new session, on which the name is unknown. The old statement stays
    // refused even under the lock, because it belongs to the session that died.
    const AutoUnlock lock(m_connection);
    EXPECT_FALSE(m_connection->GetPreparedStatement(L"a"));
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, statement->ExecuteNoRs());
    Inserter(L"a", 1)->ExecuteNoRs();
    EXPECT_EQ(Rows(), "1");
}

TEST_F(Statement, IsRunAgainUnlessTheConnectionAsksForDirectRuns) {
    m_connection->Lock();
    // Fails in attempts 1 to 3 and passes in the fourth.
    const auto statement = m_connection->CreatePreparedStatement(L"a", prepstmt_props_t(FailingInsert(kDeadlock, 3)));
    m_connection->Unlock();

    const auto options = ZQSTD::QueryAs<DbConnectionWrapper>(m_connection);
    options->SetFlag(DbConnectionWrapper::kFlagDirectStatements, true);
    // A direct run does not borrow a session, so without a lock it is refused before it reaches
    // the server and uses no attempt.
    EXPECT_ERROR(ERR_CONNECTION_NOT_LOCKED, statement->ExecuteNoRs());
    // The direct run under the lock is attempt 1, and its conflict goes straight to the caller.
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, const AutoUnlock lock(m_connection); statement->ExecuteNoRs());

    options->SetFlag(DbConnectionWrapper::kFlagDirectStatements, false);
    statement->ExecuteNoRs();
    // One direct attempt, then three from the rerun: 2 and 3 fail and 4 passes.
    EXPECT_EQ(Attempts(), "4");
}

}  // namespace
}  // namespace ZQDB
