/*
 * Runs prepared statements against the backend that Subject() describes and checks that what was
 * bound is what the server stored, computed or returned. Values go in by zero-based position
 * through GetParameters(), stay there between runs, and are read back from the table t or from the
 * returned recordsets. Column types, escape modes, the procedure's text and some expected error
 * codes come from Subject(), so one test body serves backends that differ in them.
 */
#include "tests/server/db/suite/fixture.h"
#include "tests/support/trace_capture.h"

namespace suite {
namespace {

using namespace ZQDB;

using Statements = Connected;

TEST_F(Statements, EveryTypeOfParameterIsStoredUnchanged) {
    CreateTable(L"i INT, l BIGINT, u BIGINT, b SMALLINT, f DOUBLE PRECISION, d DOUBLE PRECISION, n DECIMAL(30,6), w " +
                Subject().timeType + L", x " + Subject().binaryType + L", unset INT");
    // Ten parameters are declared without a type and only nine are set below. The tenth must
    // arrive as NULL in the column unset.
    const StatementPtr insert =
        Prepare(L"INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", std::vector<prepstmt_parinfo_t>(10));
    const auto parameters = insert->GetParameters();
    parameters->Item(0)->Create(INT32_MIN, dbvtInt32);
    parameters->Item(1)->Create(INT64_MAX, dbvtInt64);
    // 3,000,000,000 is above INT32_MAX (2,147,483,647), so a detour through a signed 32-bit number
    // would turn it negative.
    parameters->Item(2)->Create(3'000'000'000u, dbvtUInt32);
    parameters->Item(3)->Create(true, dbvtBool);
    // Needs all 24 significant bits of a float, 21 for 1234567 and 3 for .875, so it is exact and
    // can be compared as a double. Text cut to six digits would give 1234570.
    parameters->Item(4)->Create(1234567.875f, dbvtSingle);
    parameters->Item(5)->Create(-1.2345678901234567e-300, dbvtDouble);
    // The integer part is 2^53 + 1, which a double cannot hold. The value is copied from a decimal
    // that the server returned, and its digits must survive as text.
    parameters->Item(6)->CopyFrom(Select(L"9007199254740993.123456"));
    parameters->Item(7)->Create(ZQSTD::precise_time_t{4'102'444'801, 0}, dbvtDateTime);
    // The length is passed because the first byte is zero. The quote and the backslash would break
    // a literal that was not escaped; the bytes read back as 00 27 5C FF.
    parameters->Item(8)->Create("\0'\\\xFF", 4, dbvtVarBinary);
    insert->ExecuteNoRs();

    const auto row = Query(L"SELECT * FROM t")->Fields();
    EXPECT_EQ(row->Item(0)->GetInt(), INT32_MIN);
    EXPECT_EQ(row->Item(1)->GetLongLong(), INT64_MAX);
    EXPECT_EQ(row->Item(2)->GetLongLong(), 3'000'000'000);
    EXPECT_EQ(row->Item(3)->GetInt(), 1);
    EXPECT_EQ(row->Item(4)->GetDouble(), 1234567.875);
    EXPECT_EQ(row->Item(5)->GetDouble(), -1.2345678901234567e-300);
    EXPECT_EQ(row->Item(6)->GetDecimalText(), "9007199254740993.123456");
    EXPECT_EQ(row->Item(7)->GetTime(), 4'102'444'801);
    EXPECT_EQ(row->Item(8)->ToString(), L"00275CFF");
    EXPECT_TRUE(row->Item(9)->IsNull());
}

// Only type 0 is NULL: the second before 1970 and the seconds past 32 bits are moments like any other.
TEST_F(Statements, ATimeParameterIsNullOnlyByItsType) {
    CreateTable(L"n INT, w " + Subject().timeType);
    const StatementPtr insert = Prepare(L"INSERT INTO t VALUES (?, ?)", {{dbvtInt32}, {dbvtDateTime}});
    // -1 is also the usual error result of time functions, 4,294,967,295 is the largest unsigned
    // 32-bit number, and the last sum is 31 December of year 4.
    const int64_t times[] = {-1, -2, 4'294'967'295, -62'135'596'800 + 4 * 365 * 86'400};
    for (size_t n = 0; n < std::size(times); ++n) {
        // The index is stored beside the time so that ORDER BY n returns the rows in the order of
        // the array.
        insert->GetParameters()->Item(0)->Create(static_cast<int32_t>(n), dbvtInt32);
        insert->GetParameters()->Item(1)->Create(ZQSTD::precise_time_t{times[n], 0}, dbvtDateTime);
        insert->ExecuteNoRs();
    }
    const auto rows = Query(L"SELECT w FROM t ORDER BY n");
    for (const int64_t seconds : times) {
        ASSERT_FALSE(rows->DbEOF());
        EXPECT_EQ(rows->Fields()->Item(0)->GetType(), dbvtDateTime) << seconds;
        EXPECT_EQ(rows->Fields()->Item(0)->GetTime(), seconds);
        rows->MoveNext();
    }
    EXPECT_TRUE(rows->DbEOF());
}

TEST_F(Statements, NoTextLeavesItsPlaceInAnyEscapeMode) {
    CreateTable(L"a " + Subject().textType + L", mark VARCHAR(10), b " + Subject().textType);
    // Three question marks but two parameters: the one inside the quoted literal is text, and the
    // doubled quote before it does not end that literal.
    const StatementPtr insert = Prepare(L"INSERT INTO t VALUES (?, 'it''s ?', ?)", {{dbvtNVarChar}, {dbvtNVarChar}});
    // The statement was prepared before any of these modes was set, so its texts must be right for
    // the mode in force when it runs.
    for (const std::wstring& mode : Subject().escapeModes) {
        Execute(mode);
        for (const std::wstring& text : kHostileTexts) {
            Execute(L"DELETE FROM t");
            insert->GetParameters()->Item(0)->Create(text, dbvtNVarChar);
            insert->GetParameters()->Item(1)->Create(text, dbvtNVarChar);
            insert->ExecuteNoRs();
            const auto row = Query(L"SELECT * FROM t")->Fields();
            EXPECT_EQ(row->Item(L"a")->GetWstring(), text) << mode;
            EXPECT_EQ(row->Item(L"mark")->GetWstring(), L"it's ?");
            EXPECT_EQ(row->Item(L"b")->GetWstring(), text) << mode;
        }
    }
    // Refused as the value is set or as the statement runs, but never sent.
    EXPECT_ERROR(ZQSTD::ErrBadUnicode, insert->GetParameters()->Item(0)->Create(L"\xD800", dbvtNVarChar);
                 insert->ExecuteNoRs());
}

TEST_F(Statements, ReturnRowsAndKeepTheirParametersBetweenRuns) {
    // With -5 as the second value, pasting the numbers in as text would give 100--5, where --
    // starts an SQL comment. The right answer is 100 - (-5) = 105.
    const StatementPtr query = Prepare(Subject().returningRows(L"SELECT ?-? AS n"), {{dbvtInt32}, {dbvtInt32}, {}});
    query->GetParameters()->Item(0)->Create(100, dbvtInt32);
    query->GetParameters()->Item(1)->Create(-5, dbvtInt32);
    EXPECT_EQ(FirstColumn(query->Execute(dbic_rs_no)), L"105");
    // Only the second value is replaced. The first is still 100 from the run before, hence 100 - 7
    // = 93.
    query->GetParameters()->Item(1)->Create(7, dbvtInt32);
    EXPECT_EQ(FirstColumn(query->Execute(kRsDefault)), L"93");
}

TEST_F(Statements, AProcedureGivesItsOutputsAndAllItsResults) {
    Execute(Subject().createProcedure);
    const StatementPtr call = Prepare(
        L"suite_proc",
        {{dbvtInt32}, {dbvtInt64, 0, kParamOutput}, {dbvtNVarChar}, {dbvtNVarChar, 50, kParamInput | kParamOutput}},
        StatementProcedure);
    const auto parameters = call->GetParameters();
    parameters->Item(0)->Create(21, dbvtInt32);
    parameters->Item(2)->Create(L"O'Brien", dbvtNVarChar);

    const support::TraceCapture trace(4);
    const RecordsetPtr numbers = call->Execute(kRsDefault);
    // The outputs are read before any row of the results, so Execute must have filled them by the
    // time it returns.
    EXPECT_EQ(parameters->Item(1)->GetType(), dbvtInt64);
    EXPECT_EQ(parameters->Item(1)->GetLongLong(), 42);
    EXPECT_EQ(parameters->Item(3)->GetWstring(), L"Hello O'Brien");
    // The second result is fetched before the first is read: moving on must not spoil the rows of
    // the recordset already held.
    const RecordsetPtr names = numbers->GetNextRecordset();
    EXPECT_EQ(FirstColumn(numbers), L"21,22");
    EXPECT_EQ(FirstColumn(names), L"O'Brien");
    EXPECT_FALSE(names->GetNextRecordset());
    // The line before the call lists all four parameters, with the unset outputs as NULL; the line
    // after it lists only the two outputs.
    EXPECT_TRUE(trace.Contains(
        "before call suite_proc( #1='INT:21', #2='<NULL>' OUT, #3='NVARCHAR:O'Brien', #4='<NULL>' OUT)"));
    EXPECT_TRUE(trace.Contains("after call suite_proc( #2='BIGINT:42' OUT, #4='NVARCHAR:Hello O'Brien' OUT)"));

    // A cleared input is sent as NULL, and the 42 left by the first run must not linger in the
    // output.
    parameters->Item(0)->Clear();
    call->ExecuteNoRs();
    EXPECT_TRUE(parameters->Item(1)->IsNull());
}

TEST_F(Statements, RefuseMisuseAndOutliveTheirCacheEntry) {
    // Two placeholders with one description: the mismatch must raise an error, whose code depends
    // on the backend.
    EXPECT_ERROR(Subject().sharedResults ? int{ZQSTD::ErrOutOfRange} : int{ERR_GENERIC},
                 Prepare(L"SELECT ?, ?", {{dbvtInt32}})->ExecuteNoRs());
    // This list is held while the next Prepare runs, and must still show its single parameter,
    // unnamed and NULL, afterwards.
    const auto parameters = m_connection->GetPreparedStatement(L"statement")->GetParameters();
    Prepare(L"SELECT 1");
    EXPECT_EQ(parameters->Count(), 1);
    EXPECT_EQ(parameters->Name(0), L"");
    EXPECT_TRUE(parameters->Item(0)->IsNull());
    if (!Subject().sharedResults)
        return;
    EXPECT_ERROR(ZQSTD::ErrBadParameter, Prepare(L"x", {}, static_cast<StatementType>(3)));
    // The count is 1, so 0 is the only valid position; 1 and -1 lie just outside on either side.
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, parameters->Item(1));
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, parameters->Item(-1));
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, parameters->Item(L"n"));
}

}  // namespace
}  // namespace suite
