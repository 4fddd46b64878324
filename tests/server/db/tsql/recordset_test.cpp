/*
 * Checks how rows, errors and time-outs come from a live SQL Server through the ADO layer and
 * through the backend. The first three tests walk a Recordset page by page on a Connection, with
 * other calls made on that same connection while rows or an error are still unread. Two more go
 * through the backend's own connection, with server-side results and prepared statements, and the
 * last sets two connections against each other over a row lock. Most end with a small query on the
 * same connection, to show that the session outlived what was done to it.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "platform/ado/command.h"
#include "platform/ado/recordset.h"
#include "platform/text.h"
#include "server/db/ado/errors.h"
#include "std/base/query.h"
#include "tests/server/db/tsql/fixture.h"
#include "tests/support/errors.h"

namespace ZQDBADO {
namespace {

using namespace platform::ado;
using testing::HasSubstr;

// The row count of kNumbersText: ten digits cross joined four times give 10 * 10 * 10 * 10 rows.
// Change both together, as the tests count on n rising from 0 without gaps.
constexpr int64_t kNumbers = 10'000;

// 0 to 9,999 in order, each with a hundred characters beside it.
constexpr const wchar_t* kNumbersText =
    L"WITH d AS (SELECT v FROM (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) t(v)) "
    L"SELECT a.v * 1000 + b.v * 100 + c.v * 10 + e.v AS n, REPLICATE(N'x', 100) AS pad "
    L"FROM d a CROSS JOIN d b CROSS JOIN d c CROSS JOIN d e ORDER BY n";

// Gives the code of the ComError that the action throws, or 0 when it returns normally. Other
// exception types pass through and fail the test, so they are not mistaken for success.
template <class Action>
uint32_t ComCodeOf(Action action) {
    try {
        action();
    } catch (const ComError& error) {
        return error.Error();
    }
    return 0;
}

class TsqlRecordsets : public TsqlBackend {
protected:
    /// A connection of the layer itself on the server.
    static std::shared_ptr<Connection> Open() {
        const support::TsqlServer& server = Server();
        auto connection = std::make_shared<Connection>();
        connection->Open(
            platform::DecodeUtf8("Provider=MSOLEDBSQL;Data Source=" + server.address + ";Database=" + server.database +
                                 ";UID={" + server.user + "};PWD={" + server.password + "}"),
            ZQDBADO::IsFinalLoginFailure);
        return connection;
    }

    // Opens the text as a server-side result with pages of the given number of rows. ADO takes the
    // cursor location before Open, so the order of these calls matters.
    static std::shared_ptr<Recordset> Stream(const std::shared_ptr<Connection>& connection, const std::wstring& text,
                                             int32_t page) {
        auto records = std::make_shared<Recordset>();
        records->SetCursorLocation(adUseServer);
        records->SetCacheSize(page);
        records->Open(connection, text, true);
        return records;
    }

    static int64_t Number(const Recordset& records) { return records.GetFields().Item(0).Value().Integer(); }

    // For queries that give a single number. The at() calls throw on a missing result, row or
    // column, so an empty answer fails the test instead of reading out of range.
    static int64_t One(Connection& connection, const std::wstring& text) {
        return connection.Run(text).at(0).rows.at(0).at(0).Integer();
    }
};

TEST_F(TsqlRecordsets, AForwardOnlyResultHoldsOnePageAtATime) {
    const auto connection = Open();
    const auto records = Stream(connection, kNumbersText, 100);
    EXPECT_EQ(records->RecordCount(), -1);
    size_t most = 0;
    int64_t n = 0;
    for (; !records->IsEOF(); records->MoveNext(), ++n) {
        ASSERT_EQ(Number(*records), n);
        ASSERT_EQ(records->AbsolutePosition(), n + 1);
        most = std::max(most, records->RecordsHeld());
    }
    EXPECT_EQ(n, kNumbers);
    // The highest count over the whole walk is exactly one page: pages fill to 100 rows, and
    // earlier ones are dropped rather than piled up.
    EXPECT_EQ(most, 100U);
    EXPECT_EQ(ComCodeOf([&] { records->MovePrevious(); }), kNotSupported);
    EXPECT_EQ(One(*connection, L"SELECT 5"), 5);
}

TEST_F(TsqlRecordsets, AnotherCallReadsTheRestOfTheRowsIntoMemoryFirst) {
    const auto connection = Open();
    const auto records = Stream(connection, kNumbersText + std::wstring(L"; SELECT 1 AS later"), 10);
    // Counted from the first row, 15 lies in the second page, rows 10 to 19. The first ten rows
    // are gone by the time the next call comes, which leaves 10,000 - 10 = 9,990 to hold.
    records->Move(15, adBookmarkFirst);
    EXPECT_EQ(Number(*records), 15);
    EXPECT_EQ(One(*connection, L"SELECT 42"), 42);
    // The call found the rows still on the wire; none is lost and the order stays.
    EXPECT_EQ(records->RecordsHeld(), static_cast<size_t>(kNumbers - 10));
    int64_t n = 15;
    for (; !records->IsEOF(); records->MoveNext(), ++n)
        ASSERT_EQ(Number(*records), n);
    EXPECT_EQ(n, kNumbers);
    // The batch had a second SELECT, but the call in between saved only the rows of the result
    // being read, so no next recordset is left.
    EXPECT_FALSE(records->NextRecordset());
}

TEST_F(TsqlRecordsets, AnErrorAfterTheRowsIsRaisedByTheMoveThatPassesThem) {
    const auto connection = Open();
    const auto records = Stream(connection, L"SELECT 1 AS n UNION ALL SELECT 2; SELECT 1 / 0", 1);
    EXPECT_EQ(Number(*records), 1);
    uint32_t code = 0;
    // Ends on the first error or at the end of the rows; an error that no move raises leaves code
    // at 0 and fails the check below.
    while (!records->IsEOF() && code == 0)
        code = ComCodeOf([&] { records->MoveNext(); });
    EXPECT_EQ(code, kStatementError);
    EXPECT_TRUE(records->IsEOF());
    EXPECT_EQ(One(*connection, L"SELECT 6"), 6);

    // Another call before the end finds the error; it waits for the reader.
    const auto early = Stream(connection, L"SELECT 1 AS n UNION ALL SELECT 2; SELECT 1 / 0", 1);
    // This query succeeds although the earlier batch fails: the division error belongs to that
    // recordset and does not surface in the wrong call.
    EXPECT_EQ(One(*connection, L"SELECT 7"), 7);
    EXPECT_EQ(ComCodeOf([&] {
                  while (!early->IsEOF())
                      early->MoveNext();
              }),
              kStatementError);
}

TEST_F(TsqlRecordsets, TheBackendsServerSideResultClosesEarlyAndTheSessionGoesOn) {
    const auto connection = Connect();
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(connection);
    ASSERT_TRUE(lowLevel);
    const int64_t session = connection->GetSessionId();
    {
        const auto records = lowLevel->CreateServerSideRs(kNumbersText, 50);
        // 120 rows end inside the third page of 50, so Close comes with most of the 10,000 rows
        // unread.
        for (int32_t n = 0; n < 120; ++n, records->MoveNext())
            ASSERT_EQ(records->Fields()->Item(L"n")->GetInt(), n);
        records->Close();
        EXPECT_TRUE(records->DbEOF());
    }
    // Released without a Close, in the middle of a page.
    lowLevel->CreateServerSideRs(kNumbersText, 50)->MoveNext();
    // The same @@SPID as at the start shows that neither abandoned result made the backend open a
    // new session.
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT @@SPID", kAllResults)->Fields()->Item(0)->GetLongLong(), session);
    EXPECT_TRUE(connection->CheckConnection(true));

    const auto failing = lowLevel->CreateServerSideRs(L"SELECT 1 AS n; SELECT 1 / 0", 10);
    const ZQERR::ErrorPtr error = support::ErrorOf([&] {
        while (!failing->DbEOF())
            failing->MoveNext();
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ZQDB::ERR_GENERIC);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"LastStatement='SELECT 1 AS n; SELECT 1 / 0'"));
}

TEST_F(TsqlRecordsets, AParameterKeepsItsDeclaredSizeAndGrowsOnlyForALongerText) {
    const auto connection = Connect();
    connection->ExecuteQuery(L"CREATE TABLE #five (c varchar(5))", ZQDB::dbic_rs_no);
    const std::vector<ZQDB::prepstmt_parinfo_t> five = {{ZQDB::dbvtVarChar, 5, ZQDB::kParamInput}};
    ZQDB::prepstmt_props_t props(L"INSERT INTO #five VALUES (?); SELECT LEN(c) FROM #five", five);
    const auto statement = connection->CreatePreparedStatement(L"five", props);
    statement->GetParameters()->Item(0)->Create(std::wstring(L"abc"), ZQDB::dbvtVarChar);
    EXPECT_EQ(statement->Execute(ZQDB::kRsDefault)->Fields()->Item(0)->GetInt(), 3);
    // Ten characters into a column of five: the server refuses them rather than keeping five.
    statement->GetParameters()->Item(0)->Create(std::wstring(L"abcdefghij"), ZQDB::dbvtVarChar);
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { statement->ExecuteNoRs(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"8152"));
    // Just the row from "abc" is there: the refused INSERT added nothing.
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT COUNT(*) FROM #five", kAllResults)->Fields()->Item(0)->GetInt(), 1);

    const std::vector<ZQDB::prepstmt_parinfo_t> pair = {{ZQDB::dbvtNVarChar, 3, ZQDB::kParamInput},
                                                        {ZQDB::dbvtBinary, 2, ZQDB::kParamInput}};
    ZQDB::prepstmt_props_t echo(L"SELECT DATALENGTH(?), DATALENGTH(?)", pair);
    const auto lengths = connection->CreatePreparedStatement(L"lengths", echo);
    // Each character is one wchar_t on Linux but a surrogate pair in UTF-16, so the text needs
    // four units where three are declared. DATALENGTH counts bytes, hence 8; going by the wide
    // string's length of 2 would miss the need to grow.
    lengths->GetParameters()->Item(0)->Create(std::wstring(L"\U0001F600\U0001F600"), ZQDB::dbvtNVarChar);
    const uint8_t two[] = {1, 2};
    lengths->GetParameters()->Item(1)->Create(two, sizeof two, ZQDB::dbvtBinary);
    const auto row = lengths->Execute(ZQDB::kRsDefault)->Fields();
    EXPECT_EQ(row->Item(0)->GetInt(), 8);  // Two characters outside the BMP are four UTF-16 units.
    EXPECT_EQ(row->Item(1)->GetInt(), 2);
    // A binary(2) parameter cannot grow; three bytes would lose one.
    const uint8_t three[] = {1, 2, 3};
    lengths->GetParameters()->Item(1)->Create(three, sizeof three, ZQDB::dbvtBinary);
    EXPECT_ERROR(ZQDB::ERR_GENERIC, lengths->Execute(ZQDB::kRsDefault));
}

TEST_F(TsqlRecordsets, ACommandTimeOutStopsTheWaitAndLeavesTheSessionUsable) {
    const auto holder = Open();
    const auto waiter = Open();
    // An ordinary table, as a # table would be visible to the holder's session alone. It is filled
    // before BeginTrans, so the rollback undoes just the UPDATE that takes the lock.
    holder->Execute(L"IF OBJECT_ID('dbo.layer_lock') IS NULL CREATE TABLE dbo.layer_lock (n int)");
    holder->Execute(L"DELETE FROM dbo.layer_lock; INSERT INTO dbo.layer_lock VALUES (1)");
    holder->BeginTrans();
    holder->Execute(L"UPDATE dbo.layer_lock SET n = 2");

    Command command(waiter);
    command.SetText(L"UPDATE dbo.layer_lock SET n = 3");
    command.SetTimeout(2);
    // The server answers the stop only once the statement has ended: the lock goes within the grace time.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        holder->RollbackTrans();
    });
    const auto started = std::chrono::steady_clock::now();
    const uint32_t code = ComCodeOf([&] { command.Execute(); });
    const auto waited = std::chrono::steady_clock::now() - started;
    // Joined before the first ASSERT, which leaves the test on failure: destroying a joinable
    // std::thread terminates the program. The DROP at the end also needs the holder's transaction
    // to be over.
    release.join();
    EXPECT_EQ(code, kQueryTimeout);
    // The time-out of 2 s passes first, yet Execute returns only after the rollback at 2.5 s lets
    // the UPDATE end.
    EXPECT_GE(waited, std::chrono::milliseconds(2500));
    ASSERT_FALSE(waiter->Errors().empty());
    // HYT00 is ODBC's SQLSTATE for an expired time-out.
    EXPECT_EQ(waiter->Errors()[0].sqlState, L"HYT00");
    EXPECT_TRUE(waiter->IsOpen());
    EXPECT_EQ(One(*waiter, L"SELECT 8"), 8);
    waiter->Execute(L"DROP TABLE dbo.layer_lock");
}

}  // namespace
}  // namespace ZQDBADO
