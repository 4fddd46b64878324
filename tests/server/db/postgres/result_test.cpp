#include "tests/server/db/suite/fixture.h"

namespace ZQDBPOSTGRES {
namespace {

using namespace ZQDB;

using PostgresResults = suite::Connected;

TEST_F(PostgresResults, EachColumnTypeHasItsValueType) {
    const struct {
        const wchar_t* expression;
        dbvalue_type_t type;
        const wchar_t* text;
    } cases[] = {
        {L"true", dbvtBool, L"1"},
        {L"false", dbvtBool, L"0"},
        {L"1::int2", dbvtBool, L"1"},
        {L"7::int2", dbvtInt16, L"7"},
        {L"1::int4", dbvtInt32, L"1"},
        {L"1::int8", dbvtInt64, L"1"},
        {L"1.5::float4", dbvtSingle, L"1.5"},
        {L"'-Infinity'::float4", dbvtSingle, L"-inf"},
        {L"'5e-324'::float8", dbvtDouble, L"4.94066e-324"},
        {L"12.50", dbvtDouble, L"12.5"},
        {L"'NaN'::numeric", dbvtDouble, L"nan"},
        {L"'t'::\"char\"", dbvtNVarChar, L"t"},
        {L"'a'::char(3)", dbvtNVarChar, L"a  "},
        {L"ARRAY['a', 'b']::varchar[]", dbvtNVarChar, L"{a,b}"},
        {L"'\\x0Aff'::bytea", dbvtVarBinary, L"0AFF"},
        {L"'0001-01-01 00:00:00.123999'::timestamp", dbvtDateTime, L"01-01-0001 00:00:00.123"},
        {L"'infinity'::timestamp", dbvtNVarChar, L"infinity"},
        {L"'0044-03-15 12:00:00 BC'::timestamp", dbvtNVarChar, L"0044-03-15 12:00:00 BC"},
        {L"'10000-01-01'::timestamp", dbvtNVarChar, L"10000-01-01 00:00:00"},
        {L"'2024-01-02'::date", dbvtNVarChar, L"2024-01-02"},
        {L"'{\"a\": 1}'::jsonb", dbvtNVarChar, L"{\"a\": 1}"},
    };
    for (const auto& [expression, type, text] : cases) {
        const suite::ValuePtr value = Select(expression);
        EXPECT_EQ(value->GetType(), type) << expression;
        EXPECT_EQ(value->ToString(), text) << expression;
    }
}

TEST_F(PostgresResults, OnlyAFiniteNumericHasDigitsAndTheyMayExceedADouble) {
    EXPECT_EQ(Select(L"9007199254740993::numeric")->GetDecimalText(), "9007199254740993");
    EXPECT_EQ(Select(L"'Infinity'::numeric")->GetDecimalText(), "");
    const suite::ValuePtr huge = Select(L"1e400");
    EXPECT_EQ(huge->GetDecimalText(), '1' + std::string(400, '0'));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, huge->GetDouble());
}

TEST_F(PostgresResults, OtherOutputSettingsLoseNothing) {
    Execute(L"SET bytea_output = escape; SET DateStyle = 'SQL, DMY'");
    EXPECT_EQ(Select(L"'\\x5c78410027ff'::bytea")->ToString(), L"5C78410027FF");
    EXPECT_EQ(Select(L"'2024-01-02 03:04:05'::timestamp")->GetWstring(), L"02/01/2024 03:04:05");
}

TEST_F(PostgresResults, ABinaryCursorIsNeverReadAsText) {
    const auto fields = Query(
                            L"DECLARE c BINARY CURSOR FOR SELECT '\\x00ff'::bytea, '2000-01-02'::date, 825373492;"
                            L"FETCH ALL FROM c")
                            ->Fields();
    EXPECT_EQ(fields->Item(0)->ToString(), L"00FF");
    EXPECT_EQ(fields->Item(1)->ToString(), L"00000001");
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, fields->Item(2)->GetInt());  // Its bytes spell "1234".
}

TEST_F(PostgresResults, TheCursorDoesNotPassTheEnd) {
    const suite::RecordsetPtr records = Query(L"SELECT 1");
    records->MoveNext();
    EXPECT_ERROR(ZQSTD::ErrOutOfRange, records->MoveNext());
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, records->Fields()->Item(0));
    EXPECT_EQ(Query(L"SET jit = off")->Fields()->Count(), 0);
}

}  // namespace
}  // namespace ZQDBPOSTGRES
