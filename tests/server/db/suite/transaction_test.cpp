/*
 * Checks transactions through what a second connection can see and through the errors of calls
 * made out of order. A TransBegin must be closed by one TransEnd, where true commits and false
 * rolls back. A broken session must neither commit nor count as being in a transaction.
 */
#include "tests/server/db/suite/fixture.h"
#include "tests/support/process.h"

namespace suite {
namespace {

using Transactions = Connected;

TEST_F(Transactions, OthersSeeOnlyWhatWasCommitted) {
    CreateTable(L"n INT");
    const InnerPtr other = Connect(m_factory);
    const auto seen = [&] { return FirstColumn(other->ExecuteQuery(L"SELECT n FROM t ORDER BY n", kAllResults)); };

    // The reader stays in one transaction, which must see each commit as it happens.
    other->TransBegin();
    m_connection->TransBegin();
    Execute(L"INSERT INTO t VALUES (1)");
    // An empty string means no rows. The read must also return while the insert is still
    // uncommitted, or the test would hang here.
    EXPECT_EQ(seen(), L"");
    m_connection->TransEnd(true);
    EXPECT_EQ(seen(), L"1");

    m_connection->TransBegin();
    Execute(L"INSERT INTO t VALUES (2)");
    m_connection->TransEnd(false);
    // Inserted outside a transaction, so it is committed at once: the reader sees 1 and 3, while 2
    // was rolled back.
    Execute(L"INSERT INTO t VALUES (3)");
    EXPECT_EQ(seen(), L"1,3");
    other->TransEnd(true);
}

TEST_F(Transactions, NeitherNestNorEndTwice) {
    EXPECT_ERROR(ZQDB::ERR_NOT_IN_TRANSACTION, m_connection->TransEnd(true));
    m_connection->TransBegin();
    EXPECT_EQ(support::MessageOf([&] { m_connection->TransBegin(); }),
              L"Generic db error: \"Already in transaction mode\"");
    // Succeeds because the refused second begin left the first transaction open.
    m_connection->TransEnd(true);
    EXPECT_ERROR(ZQDB::ERR_NOT_IN_TRANSACTION, m_connection->TransEnd(false));
}

TEST_F(Transactions, ALostConnectionFailsTheCommitAndAFailedBeginOpensNothing) {
    CreateTable(L"n INT");
    const InnerPtr victim = Connect(m_factory);
    victim->TransBegin();
    victim->ExecuteQuery(L"INSERT INTO t VALUES (1)", ZQDB::dbic_rs_no);
    m_connection->KillSession(victim->GetSessionId());
    // The kill may take effect a little later, so the test waits until the victim notices it.
    ASSERT_TRUE(support::WaitUntil([&] { return !victim->CheckConnection(true); }));

    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, victim->TransEnd(true));
    EXPECT_EQ(FirstColumn(Query(L"SELECT n FROM t")), L"");
    // The error is the broken connection, not "Already in transaction mode", so the failed commit
    // did end the transaction.
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, victim->TransBegin());
    EXPECT_ERROR(ZQDB::ERR_NOT_IN_TRANSACTION, victim->TransEnd(false));
}

}  // namespace
}  // namespace suite
