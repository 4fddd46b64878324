/*
 * Runs the base connection class through two stub subclasses that never reach a server, so only
 * its own counting, error building and closing are at work. One half makes a session claim a
 * transaction left open, scripts how its rollback goes, and compares the error and the state of
 * the session with a table. The other half wears a connection out, first by number of uses and
 * then by age. Time comes from a frozen clock that moves only when a test skips it.
 */
#include "server/db/backend/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"

namespace ZQDB {
namespace {

// Being constinit, it is ready before any code runs, so no order of static initialisation can
// matter to the connections made from it.
constinit BackendModule g_worn{.name = L"ZQDBWORN", .valueTypeName = "ZQDBWORN::Value"};

/// The bookkeeping alone: every statement and every transaction step is one use, and the server is never asked.
class WornConnection : public BackendConnection {
public:
    explicit WornConnection(uint32_t lifetimeMs) : BackendConnection(g_worn, lifetimeMs) {}

    // The result is an empty pointer, so a test may run a text but must not read rows from it.
    ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const std::wstring& /*wstrCommand*/, int32_t /*nRsType*/) override {
        CountUse();
        return {};
    }

    using BackendConnection::ExecuteQuery;

private:
    ZQSTD::CAutoPtr<DbPreparedStmt> DoCreatePreparedStatement(const wchar_t*, const prepstmt_props_t&) override {
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    }
    // Neither step counts anything here, so the uses that a transaction costs come from the base
    // class.
    void BeginOnServer() override {}
    void EndOnServer(bool /*bCommit*/) override {}
    // The session always answers, so one that a check finds unusable was given up by the base
    // class and not lost by the server.
    bool Ping() override { return true; }
    ServerTransaction LearnedTransaction() override { return ServerTransaction::kNone; }
    LeftOpenRollback RollBackLeftOpen() override { return {}; }
};

// Half an hour in milliseconds.
constexpr uint32_t kLifetimeMs = 1'800'000;

/// A session that a text left in a transaction, whose rollback comes to what the test says, or is refused.
class LeftOpenConnection : public WornConnection {
public:
    using BackendConnection::LeftOpenRollback;

    LeftOpenConnection(LeftOpenRollback made, ZQERR::ErrorPtr refusal)
        : WornConnection(kLifetimeMs), m_made(std::move(made)), m_refusal(std::move(refusal)) {}

private:
    // Replaces the parent's kNone, so that there is a transaction to refuse and roll back.
    ServerTransaction LearnedTransaction() override { return ServerTransaction::kOpen; }
    LeftOpenRollback RollBackLeftOpen() override {
        // An empty refusal has to pass through without a throw, since most cases give nullptr and
        // expect m_made to come back.
        ZQERR::RethrowError(m_refusal);
        return m_made;
    }

    LeftOpenRollback m_made;
    ZQERR::ErrorPtr m_refusal;
};

// Builds the error without throwing it, so that a table can hold it as data until a stub raises or
// reports it.
ZQERR::ErrorPtr ErrorWith(int code, const wchar_t* text) {
    ZQERR::ErrorPtr error;
    ZQERR_CreateError(error.Out(), kModule, code, __FILE__, __LINE__, text);
    return error;
}

// Each way that the end of a transaction left open after the last text can go, as the line tells it, and whether the
// session is given up, which closes it: a reader must not take work for pending that the server drops.
TEST(TransactionLeftOpen, TellsWhatItsEndCameToAndWhetherTheSessionIsClosed) {
    constexpr const wchar_t* kStart = L"a transaction that the script began is still open after its last batch, and ";
    constexpr const wchar_t* kClosedWithWork = L"; the session is closed, and the server rolls back its work with it";
    // A result with no member set stands for a complete rollback, as the first case shows with {}.
    // Each of these sets just what makes its case differ.
    LeftOpenConnection::LeftOpenRollback partly, failedAfter, lostAfter, dropped;
    partly.notUndone = L"1196, 'kept'";
    failedAfter.failedAfter = ErrorWith(ERR_GENERIC, L"refused to commit by itself");
    failedAfter.stepAfter = L"SET autocommit = 1";
    // Only the error differs from failedAfter: a broken connection turns the wording from a step
    // that failed into a session that was lost.
    lostAfter.failedAfter = ErrorWith(ERR_CONNECTION_BROKEN, L"gone");
    lostAfter.stepAfter = L"SET autocommit = 1";
    dropped.endsWithSession = L"MariaDB before 10.5.0";
    const struct {
        const char* name;
        LeftOpenConnection::LeftOpenRollback made;
        ZQERR::ErrorPtr refusal;
        // Fragments that must each occur in the message, not the whole of it.
        std::vector<std::wstring> told;
        bool closed;
    } cases[] = {
        {"undone", {}, nullptr, {std::wstring(kStart) + L"is rolled back"}, false},
        {"undone in part", partly, nullptr, {L"and is rolled back only in part: 1196, 'kept'"}, false},
        {"refused",
         {},
         ErrorWith(ERR_GENERIC, L"log full"),
         {L"and could not be rolled back: ", L"log full", kClosedWithWork},
         true},
        {"a later step failed",
         failedAfter,
         nullptr,
         {L"and is rolled back, but SET autocommit = 1 failed after it: ", L"refused to commit by itself",
          L"; the session is closed"},
         true},
        {"lost after the rollback",
         lostAfter,
         nullptr,
         {L"and is rolled back, and the session was lost after it: ", L"gone"},
         true},
        {"prepared on a server that drops it",
         dropped,
         nullptr,
         {L"and is prepared for a two-phase commit on a server that keeps no prepared transaction past its session "
          L"(MariaDB before 10.5.0), so it is not handed on",
          kClosedWithWork},
         true},
    };
    for (const auto& [name, made, refusal, told, closed] : cases) {
        // Each case needs a session of its own, because most of them end with it closed.
        const auto connection = ZQSTD::MakeObject<LeftOpenConnection>(made, refusal);
        const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->RefuseOpenTransaction(); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->GetId(), ERR_NOT_IN_TRANSACTION) << name;
        for (const std::wstring& words : told)
            EXPECT_THAT(error->GetMsg(), testing::HasSubstr(words)) << name;
        // Where the session lives on, the message must not speak of closing, so text and state
        // cannot drift apart.
        if (!closed) {
            EXPECT_THAT(error->GetMsg(), testing::Not(testing::HasSubstr(L"closed"))) << name;
        }
        EXPECT_EQ(connection->CheckConnection(false), !closed) << name;
    }
    // A prepared transaction that the server keeps is handed off: no error, and the session is not lent again.
    LeftOpenConnection::LeftOpenRollback handedOff;
    handedOff.handedOff = true;
    const auto connection = ZQSTD::MakeObject<LeftOpenConnection>(handedOff, nullptr);
    // An exception here would fail the test, so the bare call is itself the check that no error is
    // raised.
    connection->RefuseOpenTransaction();
    EXPECT_FALSE(connection->CheckConnection(false));
}

TEST(ConnectionWear, TheFourThousandAndFirstUseMakesItOld) {
    // With time standing still, age can't make the connection old and the count alone decides.
    const support::FrozenClock clock;
    const auto connection = ZQSTD::MakeObject<WornConnection>(kLifetimeMs);
    connection->TransBegin();
    connection->TransEnd(true);
    // Begin and end were uses 1 and 2; the loop adds 3,998 more, from 2 up to 3,999, which makes
    // exactly 4,000.
    for (int uses = 2; uses < 4000; ++uses)
        connection->ExecuteQuery(L"", dbic_rs_no);
    EXPECT_FALSE(connection->IfTimeToRecreate()) << "4,000 uses";
    connection->ExecuteQuery(L"", dbic_rs_no);
    EXPECT_TRUE(connection->IfTimeToRecreate()) << "4,001 uses";
}

TEST(ConnectionWear, AConnectionIsOldOneMillisecondAfterItsLifetime) {
    support::FrozenClock clock;
    const auto connection = ZQSTD::MakeObject<WornConnection>(kLifetimeMs);
    clock.Skip(kLifetimeMs);
    // An age equal to the lifetime is still young: 1,800,000 ms passes and 1,800,001 ms does not.
    EXPECT_FALSE(connection->IfTimeToRecreate());
    clock.Skip(1);
    EXPECT_TRUE(connection->IfTimeToRecreate());
    // Made at the same late moment, it is young, so age counts from the creation of each
    // connection.
    EXPECT_FALSE(ZQSTD::MakeObject<WornConnection>(kLifetimeMs)->IfTimeToRecreate()) << "a new one is young";
}

}  // namespace
}  // namespace ZQDB
