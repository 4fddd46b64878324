/*
 * Checks how recordsets of the SQL Server backend behave over a scripted TDS peer, whose rules
 * pair a pattern for the batch text with the results to send. The first tests share one batch of
 * four results and walk it through GetNextRecordset, looking at the cursor, the field snapshots
 * and the lifetime of values. The later ones give a peer a rule of their own and fail part-way: an
 * error behind rows, a dropped connection, a server that stays silent. For those, the point is
 * which error comes up and whether the connection still counts as usable afterwards.
 */
#include <chrono>

#include "server/db/ado/statement.h"
#include "server/db/ado/zqdb_mssql.h"
#include "tests/server/db/ado/fixture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using support::TdsPeer;
using testing::HasSubstr;

class AdoRecordsets : public AdoBackend {
protected:
    // The batch mixes two kinds of result: a bare row count, which has no columns and so yields a
    // closed recordset, and a result with columns, which yields an open one even without rows. In
    // order they are closed, three rows, closed, open but empty.
    const TdsPeer m_peer{{.rules = Rules({Rule("^BATCH$", R"([{"done": {"count": 2}},
        {"columns": [{"name": "n", "type": "int4"}, {"name": "Name", "type": "nvarchar", "size": 9}],
         "rows": [[1, "one"], [2, "two"], [3, "three"]]},
        {"done": {"count": 1}},
        {"columns": [{"name": "e", "type": "int4"}], "rows": []}])")})}};
    // Must stay below m_peer: members are built in order of declaration, so the peer is listening
    // before the connection is made, and the connection goes away before its peer.
    const InnerPtr m_connection = ConnectTo(m_peer);
};

TEST_F(AdoRecordsets, AResultBornClosedHandsOnTheRestOfTheBatch) {
    // The first result is the bare count of 2, so this recordset has no columns: both ends hold at
    // once and the position is unknown. That count shows up nowhere in GetRecordCount, which gives
    // 0.
    const RecordsetPtr closed = m_connection->ExecuteQuery(L"BATCH", kAllResults);
    EXPECT_TRUE(closed->DbEOF());
    EXPECT_TRUE(closed->DbBOF());
    EXPECT_EQ(closed->Position(), kPosUnknown);
    EXPECT_EQ(closed->GetRecordCount(), 0);
    EXPECT_ERROR(ERR_RECORDSET_CLOSED, closed->Fields());
    EXPECT_ERROR(ZQSTD::ErrBadParameter, closed->Move(-1));
    // On a closed recordset a step back is an error, but a step forward past the end passes
    // quietly.
    closed->Move(5);

    const RecordsetPtr rows = closed->GetNextRecordset();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->GetRecordCount(), 3);
    // The bare count of 1 comes back as a recordset of its own, not as null. Null marks the end of
    // the chain, so a loop that stops at null still gets past results without rows.
    const RecordsetPtr count = rows->GetNextRecordset();
    ASSERT_TRUE(count);
    const RecordsetPtr empty = count->GetNextRecordset();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->DbEOF());
    EXPECT_EQ(empty->GetRecordCount(), 0);
    // Both end positions can be taken even where there is no row to stand on.
    empty->Move(kPosEof);
    empty->Move(kPosBof);
    EXPECT_FALSE(empty->GetNextRecordset());

    // Only an explicit Close drops the chain.
    closed->Close();
    EXPECT_FALSE(closed->GetNextRecordset());
}

TEST_F(AdoRecordsets, MovesBothWaysAndKeepsFieldsAsSnapshots) {
    // The first result of the batch is closed, so the second, with its three rows, is the one to
    // move through.
    const RecordsetPtr rows = m_connection->ExecuteQuery(L"BATCH", kAllResults)->GetNextRecordset();
    EXPECT_EQ(rows->Position(), 0);
    const auto first = rows->Fields()->Item(L"name");
    // The column is called "Name" in the reply, so the look-up by name ignores case. Two look-ups
    // of one field give two objects, which is what lets a value keep its row.
    const auto again = rows->Fields()->Item(L"name");
    EXPECT_NE(first.Get(), again.Get());
    rows->MoveLast();
    EXPECT_EQ(rows->Fields()->Item(0)->GetInt(), 3);
    rows->MovePrevious();
    EXPECT_EQ(rows->Position(), 1);
    // The cursor has gone from row 0 to row 2 and back to row 1, yet the value taken at row 0
    // still reads "one".
    EXPECT_EQ(first->GetWstring(), L"one");
    rows->Move(kPosEof);
    EXPECT_TRUE(rows->DbEOF());
    EXPECT_EQ(rows->Position(), kPosEof);
    rows->Move(kPosBof);
    EXPECT_TRUE(rows->DbBOF());
    // Move takes a position, not a distance: 0 leads from before the first row onto the first row.
    rows->Move(0);
    EXPECT_EQ(rows->Fields()->Item(1)->GetWstring(), L"one");
    EXPECT_EQ(rows->Fields()->Name(1), L"Name");
    EXPECT_EQ(rows->Fields()->Count(), 2);

    // A field missing by name puts that name in front of the batch text in the message; an index
    // out of range gives the batch text alone.
    const ZQERR::ErrorPtr missing = support::ErrorOf([&] { rows->Fields()->Item(L"absent"); });
    ASSERT_TRUE(missing);
    EXPECT_THAT(missing->GetMsg(), HasSubstr(L"LastStatement='Field:absent Request:BATCH'"));
    const ZQERR::ErrorPtr outside = support::ErrorOf([&] { rows->Fields()->Item(7); });
    ASSERT_TRUE(outside);
    EXPECT_THAT(outside->GetMsg(), HasSubstr(L"LastStatement='BATCH'"));

    // The count read while the recordset is open is still given after Close, though the cursor
    // then reports the end.
    const int64_t cached = rows->GetRecordCount();
    rows->Close();
    EXPECT_EQ(rows->GetRecordCount(), cached);
    EXPECT_TRUE(rows->DbEOF());
}

TEST_F(AdoRecordsets, AValueOutlivesThePoolsOfTheBackend) {
    RecordsetPtr rows = m_connection->ExecuteQuery(L"BATCH", kAllResults)->GetNextRecordset();
    ZQSTD::CAutoPtr<DbValue> value = rows->Fields()->Item(0);
    rows.Release();
    // The references go from the inside out: the recordset, both holds on the connection, the
    // factory, then the backend itself. The const_cast is needed because the fixture's own
    // reference is const and would otherwise keep the connection alive past the stop.
    InnerPtr connection = m_connection;
    const_cast<InnerPtr&>(m_connection).Release();
    connection.Release();
    m_factory.Release();
    ZQDBMSSQL_Deinit();
    EXPECT_EQ(value->GetInt(), 1);
    value.Release();
    // Balances the Deinit above, so that starts and stops match again for whatever runs after this
    // test.
    ZQDBMSSQL_Init();
}

/// Moves through a server-side result to its end, keeping the first field of the last row seen, and gives what the
/// moves raised.
ZQERR::ErrorPtr ReadToTheEnd(const RecordsetPtr& records, int32_t& seen) {
    // Since seen is written through a reference, the caller learns how far the reading came even
    // when a move raises. With no rows it keeps the caller's value.
    return support::ErrorOf([&] {
        for (; !records->DbEOF(); records->MoveNext())
            seen = records->Fields()->Item(0)->GetInt();
    });
}

// The T-SQL peer sends a failing statement's error before its rows; SQL Server can send it after some.
TEST_F(AdoBackend, AServerSideResultRaisesAnErrorInTheMiddleOfItsRows) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT broken$", R"([{"columns": [{"name": "a", "type": "int4"}],
        "rows": [[1], [2], [3]], "error_after_rows": {"number": 8134, "class": 16, "text": "Divide by zero"}}])")})});
    const InnerPtr connection = ConnectTo(peer);
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(connection);
    const RecordsetPtr records = lowLevel->CreateServerSideRs(L"SELECT broken", 2);
    int32_t seen = 0;
    const ZQERR::ErrorPtr error = ReadToTheEnd(records, seen);
    ASSERT_TRUE(error);
    // The rows sent ahead of the error are delivered first; the error then takes the place of a
    // normal end, so a broken result can't pass for a complete one.
    EXPECT_EQ(seen, 3);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"8134 'Divide by zero"));
    // An error of class 16 ends the statement and not the session, so the connection stays usable.
    EXPECT_TRUE(connection->CheckConnection(false));
}

TEST_F(AdoBackend, AServerSideResultWhoseConnectionDiesRaisesABrokenConnection) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT cut$", R"([{"columns": [{"name": "a", "type": "int4"}],
        "rows": [[1], [2], [3]]}, {"cut": true}])")})});
    const InnerPtr connection = ConnectTo(peer);
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(connection);
    const RecordsetPtr records = lowLevel->CreateServerSideRs(L"SELECT cut", 2);
    int32_t seen = 0;
    const ZQERR::ErrorPtr error = ReadToTheEnd(records, seen);
    ASSERT_TRUE(error);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(error->GetId(), ERR_CONNECTION_BROKEN);
    // The loss sticks to the connection: a later query on it raises the same error instead of
    // connecting anew.
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, connection->ExecuteQuery(L"SELECT 0", kAllResults));
    EXPECT_FALSE(connection->CheckConnection(false));
}

// The T-SQL peer acknowledges a stop once its statement has ended; this one never answers at all.
TEST_F(AdoBackend, ACommandTimeOutOnAServerThatNeverAnswersGivesUpTheConnection) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT stall$", R"([{"stall": true}])")})});
    const InnerPtr connection = ConnectTo(peer);
    ZQDB::prepstmt_props_t props(L"SELECT stall");
    const auto statement = connection->CreatePreparedStatement(L"stall", props);
    // The time-out is set on the ADO command, which is reached through the implementation class.
    // One second keeps the test short and fixes the bounds below: 1 s for the statement and 1 s
    // for the acknowledgement make at least 2 s.
    auto* ado = dynamic_cast<DbAdoPreparedStmtImpl*>(statement.Get());
    ASSERT_TRUE(ado);
    const_cast<platform::ado::Command&>(ado->Command()).SetTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { statement->ExecuteNoRs(); });
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(error);
    // The id tells callers that the connection is gone, while the message still names the time-out
    // that led to it.
    EXPECT_EQ(error->GetId(), ERR_CONNECTION_BROKEN);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"Query timeout expired"));
    EXPECT_GE(waited, std::chrono::seconds(2));  // A time-out, then as long again for the acknowledgement.
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_FALSE(connection->CheckConnection(false));
}

}  // namespace
}  // namespace ZQDBADO
