/*
 * Checks how values read from the server convert to numbers, text, times and bytes, and how a cell
 * differs from its clone. Most cases write an SQL literal into a one-column table and read it
 * back, so the server's own column type decides what the client receives.
 */
#include "tests/server/db/suite/fixture.h"
#include "tests/support/report_capture.h"

namespace suite {
namespace {

// Stored can be called many times in one test, since it sets up the table t anew for its single
// row.
class Values : public Connected {
protected:
    /// `literal` after a trip through a column of `type`.
    ValuePtr Stored(const std::wstring& type, const std::wstring& literal) const {
        CreateTable(L"v " + type);
        Execute(L"INSERT INTO t VALUES (" + literal + L")");
        return Select(L"v FROM t");
    }
};

TEST_F(Values, IntegersKeepEveryDigit) {
    const std::pair<const wchar_t*, int64_t> cases[] = {
        {L"SMALLINT", 0},    {L"SMALLINT", 1},    {L"SMALLINT", 7},       {L"SMALLINT", 10},      {L"SMALLINT", -32768},
        {L"INT", INT32_MIN}, {L"INT", INT32_MAX}, {L"BIGINT", INT64_MIN}, {L"BIGINT", INT64_MAX},
    };
    for (const auto& [type, number] : cases) {
        const ValuePtr value = Stored(type, m_literals->Int64Literal(number));
        EXPECT_EQ(value->GetLongLong(), number);
        EXPECT_EQ(value->ToString(), std::to_wstring(number));
    }
}

TEST_F(Values, ADecimalKeepsTheServersDigitsAlsoInACopy) {
    // The value reports itself as a double but also carries the server's digits, and Clone must
    // take both along.
    const ValuePtr copy = Stored(L"DECIMAL(30,6)", L"-9007199254740993.123456")->Clone();
    EXPECT_EQ(copy->GetType(), ZQDB::dbvtDouble);
    EXPECT_EQ(copy->GetDecimalText(), "-9007199254740993.123456");
    // Doubles of this size are 2 apart. The value lies just past the midpoint between ...992 and
    // ...994, so it rounds to ...994.
    EXPECT_EQ(copy->GetDouble(), -9007199254740994.0);

    const ValuePtr real = Stored(L"DOUBLE PRECISION", L"0.30000000000000004");
    // The sum of the doubles 0.1 and 0.2 is not 0.3, and it takes 17 digits to tell them apart.
    EXPECT_EQ(real->GetDouble(), 0.1 + 0.2);
    EXPECT_EQ(real->GetDecimalText(), "");
}

TEST_F(Values, TimesAreUtcWithMillisecondsInAnyYear) {
    // Tokyo is nine hours ahead of UTC, so a conversion through local time would be off by 32,400
    // seconds.
    const support::ScopedEnv zone("TZ", "Asia/Tokyo");
    // Milliseconds count forward from the second, also before 1970: 23:59:59.25 is -1 s plus 250
    // ms, not 0 s minus 750 ms.
    const std::pair<const wchar_t*, ZQSTD::precise_time_t> cases[] = {
        {L"'2000-01-01 00:00:00'", {946'684'800, 0}},           {L"'1969-12-31 23:59:59.25'", {-1, 250}},
        {L"'2040-02-29 12:00:00.005'", {2'214'129'600, 5}},     {L"'1000-01-01 00:00:00'", {-30'610'224'000, 0}},
        {L"'9999-12-31 23:59:59.999'", {253'402'300'799, 999}},
    };
    for (const auto& [literal, expected] : cases) {
        const ValuePtr value = Stored(Subject().timeType, literal)->Clone();
        ZQSTD::precise_time_t time;
        value->GetPreciseTime(&time);
        EXPECT_EQ(value->GetType(), ZQDB::dbvtDateTime);
        EXPECT_EQ(time, expected) << literal;
    }
}

TEST_F(Values, NullIsNeitherEmptyNorZero) {
    for (const std::wstring& type :
         {std::wstring(L"INT"), Subject().textType, Subject().binaryType, Subject().timeType})
        EXPECT_EQ(Stored(type, L"NULL")->GetType(), ZQDB::dbvtEmpty) << type;
    // An empty text keeps its text type, whereas NULL reads as dbvtEmpty whatever the column's
    // type.
    EXPECT_EQ(Stored(Subject().textType, L"''")->GetType(), ZQDB::dbvtNVarChar);
    EXPECT_EQ(Stored(Subject().binaryType, Subject().emptyBinary)->GetBinary()->GetDataSize(), 0u);
}

TEST_F(Values, ACellIsReadOnlyAndNamesItsQueryInATypecastError) {
    const ValuePtr cell = Select(L"42");
    const int refusal = Subject().sharedResults ? ZQSTD::ErrNotPermitted : ZQSTD::ErrNotImplemented;
    EXPECT_ERROR(refusal, cell->Clear());
    EXPECT_ERROR(refusal, cell->Create(1, ZQDB::dbvtInt32));
    // The refused calls must leave the cell as it was.
    EXPECT_EQ(cell->GetInt(), 42);

    const support::ReportCapture reports;
    // An integer cell is not turned into text by GetWstring; ToString does that.
    EXPECT_EQ(support::MessageOf([&] { cell->GetWstring(); }), L"Invalid typecast, source='SELECT 42'");
    EXPECT_EQ(reports.All().size(), 1u);

    // A clone can be written, and writing it must not reach the cell it came from.
    const ValuePtr clone = cell->Clone();
    clone->Create(1, ZQDB::dbvtInt32);
    EXPECT_EQ(cell->GetInt(), 42);
}

}  // namespace
}  // namespace suite
