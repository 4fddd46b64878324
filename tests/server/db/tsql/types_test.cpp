/*
 * Runs SELECTs on a live SQL Server and checks that each value arrives through the backend's
 * fields with the expected type, digits, text, time or failure. Most tests list SQL expressions
 * beside their expected results. Row joins the expressions into one SELECT, so case i is column i
 * of a single row, and a loop compares the two by position. Tests that need several rows, long
 * values or a broken session open their own connection and walk the records themselves. The last
 * two pin down how far a failed sql_variant conversion spreads: to one cell, to the batch or to
 * the session.
 */
#include <string_view>

#include <gmock/gmock.h>

#include "std/conv/conv.h"
#include "tests/server/db/tsql/fixture.h"
#include "tests/support/errors.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;

/// One row of a SELECT of `expressions`, read through the backend's fields.
class TsqlValues : public TsqlBackend {
protected:
    // A template because each test passes its own local Case type; all it needs is a member named
    // expression. The order of the cases is the order of the columns, and callers rely on it to
    // find case i with Item(i).
    template <class Case>
    ZQSTD::CAutoPtr<DbFields> Row(const Case* cases, size_t count) {
        std::wstring select = L"SELECT ";
        // The comma goes before each expression but the first, so two cases give "SELECT a, b".
        // The columns get no names and can be told apart by position only.
        for (size_t i = 0; i < count; ++i)
            select += std::wstring(i == 0 ? L"" : L", ") + cases[i].expression;
        m_connection = Connect();
        m_records = m_connection->ExecuteQuery(select, kAllResults);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_FALSE(m_records->DbEOF());
        return m_records->Fields();
    }

    // Kept as members so that the connection and the records outlive Row while the test reads the
    // fields. Members are destroyed in reverse order of declaration, so the records go before
    // their connection; keep this order.
    ZQSTD::CAutoPtr<DbInnerConnection> m_connection;
    ZQSTD::CAutoPtr<DbRecordset> m_records;
};

TEST_F(TsqlValues, IntegersKeepTheirTypeAndValueAtTheirLimits) {
    struct Case {
        const wchar_t* expression;
        dbvalue_type_t type;
        // For a bit, 0 or 1 stands for false or true.
        int64_t value;
    };
    // The limits of each width show a wrong sign or a cut at once: tinyint is unsigned, so 255
    // must not become -1. A sql_variant reports the type of the value inside it. The last case is
    // a decimal without decimals whose value just fits 64 bits, and it is expected as an integer.
    const Case cases[] = {
        {L"CAST(0 AS tinyint)", dbvtUInt8, 0},
        {L"CAST(255 AS tinyint)", dbvtUInt8, 255},
        {L"CAST(-32768 AS smallint)", dbvtInt16, -32768},
        {L"CAST(32767 AS smallint)", dbvtInt16, 32767},
        {L"CAST(-2147483648 AS int)", dbvtInt32, INT32_MIN},
        {L"CAST(2147483647 AS int)", dbvtInt32, INT32_MAX},
        {L"CAST(-9223372036854775808 AS bigint)", dbvtInt64, INT64_MIN},
        {L"CAST(9223372036854775807 AS bigint)", dbvtInt64, INT64_MAX},
        {L"CAST(0 AS bit)", dbvtBool, 0},
        {L"CAST(1 AS bit)", dbvtBool, 1},
        {L"CAST(-42 AS sql_variant)", dbvtInt32, -42},
        {L"CAST(CAST(-9000000000 AS bigint) AS sql_variant)", dbvtInt64, -9'000'000'000},
        {L"CAST(9223372036854775807 AS decimal(19,0))", dbvtInt64, INT64_MAX},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        EXPECT_EQ(value->GetType(), cases[i].type) << cases[i].expression;
        // GetBool is widened to int64_t so that both branches have the type of the expected value
        // and one comparison serves bits and integers.
        EXPECT_EQ(cases[i].type == dbvtBool ? int64_t{value->GetBool()} : value->GetLongLong(), cases[i].value)
            << cases[i].expression;
    }
}

TEST_F(TsqlValues, DecimalsMoneyAndFloatsKeepEveryDigit) {
    struct Case {
        const wchar_t* expression;
        dbvalue_type_t type;
        std::wstring_view text;  ///< ToString: the exact digits of a decimal.
    };
    // Three outcomes for a decimal: with a scale above 0 its type is double, with scale 0 it is a
    // 64-bit integer, and the 38-digit whole number, too large for that, is text. The text must
    // not be made from the double: 9007199254740993.5 lies above 2^53, where neighbouring doubles
    // are 2 apart, so its last digits would be lost. Zeros up to the scale stay, as in 5.00, and
    // money shows four decimals, so -1.25 reads -1.2500.
    const Case cases[] = {
        {L"CAST(12345678901234567890123456789012345678 AS numeric(38,0))", dbvtNVarChar,
         L"12345678901234567890123456789012345678"},
        {L"CAST(-1234567890123456789012345678.9012345678 AS decimal(38,10))", dbvtDouble,
         L"-1234567890123456789012345678.9012345678"},
        {L"CAST(9007199254740993.5 AS decimal(20,1))", dbvtDouble, L"9007199254740993.5"},
        {L"CAST(5.00 AS decimal(10,2))", dbvtDouble, L"5.00"},
        {L"CAST(5 AS decimal(10,0))", dbvtInt64, L"5"},
        {L"CAST(CAST(5 AS decimal(10,3)) AS sql_variant)", dbvtDouble, L"5.000"},
        {L"CAST(-922337203685477.5808 AS money)", dbvtDouble, L"-922337203685477.5808"},
        {L"CAST(922337203685477.5807 AS money)", dbvtDouble, L"922337203685477.5807"},
        {L"CAST(-214748.3648 AS smallmoney)", dbvtDouble, L"-214748.3648"},
        {L"CAST(CAST(-12.345 AS decimal(10,3)) AS sql_variant)", dbvtDouble, L"-12.345"},
        {L"CAST(CAST(12345678901234567890123456789012345678 AS numeric(38,0)) AS sql_variant)", dbvtNVarChar,
         L"12345678901234567890123456789012345678"},
        {L"CAST(CAST(-1.25 AS money) AS sql_variant)", dbvtDouble, L"-1.2500"},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        EXPECT_EQ(value->GetType(), cases[i].type) << cases[i].expression;
        // The type alone would not show lost digits, so the text is compared as well.
        EXPECT_EQ(value->ToString(), cases[i].text) << cases[i].expression;
    }
}

TEST_F(TsqlValues, FloatsAreTheServersDoubles) {
    struct Case {
        const wchar_t* expression;
        dbvalue_type_t type;
        // For a real this is the float widened to double, hence the F suffix: 0.1F widens to about
        // 0.1000000015, which is not equal to the double 0.1. The -1.5 needs no suffix because a
        // float holds it exactly.
        double value;
    };
    const Case cases[] = {
        {L"CAST(1.7976931348623157E308 AS float)", dbvtDouble, 1.7976931348623157E308},
        {L"CAST(-2.2250738585072014E-308 AS float)", dbvtDouble, -2.2250738585072014E-308},
        {L"CAST(0.1 AS float)", dbvtDouble, 0.1},
        {L"CAST(3.4028235E38 AS real)", dbvtSingle, 3.4028235E38F},
        {L"CAST(0.1 AS real)", dbvtSingle, 0.1F},
        {L"CAST(CAST(0.1 AS float) AS sql_variant)", dbvtDouble, 0.1},
        {L"CAST(CAST(-1.5 AS real) AS sql_variant)", dbvtSingle, -1.5},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        EXPECT_EQ(value->GetType(), cases[i].type) << cases[i].expression;
        // Exact equality on purpose, with no tolerance: widening a float to a double loses
        // nothing, so any difference is a changed value.
        EXPECT_EQ(value->GetDouble(), cases[i].value) << cases[i].expression;
    }
}

TEST_F(TsqlValues, TimesAreSecondsWithTheirMilliseconds) {
    struct Case {
        const wchar_t* expression;
        // Seconds from 1970-01-01T00:00:00, negative before it.
        int64_t seconds;
        // Counts forward from the second, also before 1970: 1969-12-31T23:59:59.999 is -1 s plus
        // 999 ms, that is 1 ms before the epoch, and not 0 s with -1 ms.
        int32_t milliseconds;
    };
    // The types reach their milliseconds in different ways. A datetime of .997 is stored as 299
    // ticks, or 996.67 ms, and must be rounded up to 997. A datetime2 is cut: .999999 gives 999,
    // where rounding would carry 9999-12-31 into the year 10000. The server itself rounds
    // smalldatetime to the minute, so 12:34:29 is expected as 12:34:00.
    const Case cases[] = {
        // datetime counts in 1/300 s, which python3-tds and the server both show rounded to the millisecond.
        {L"CAST('1960-05-01T10:11:12.997' AS datetime)", -305'128'128, 997},
        {L"CAST('2040-12-31T23:59:59.997' AS datetime)", 2'240'611'199, 997},
        {L"CAST('2040-12-31T23:59:59.003' AS datetime)", 2'240'611'199, 3},
        {L"CAST('1753-01-01T00:00:00' AS datetime)", -6'847'804'800, 0},
        {L"CAST('0001-01-01T00:00:00' AS datetime2)", -62'135'596'800, 0},
        {L"CAST('9999-12-31T23:59:59.999999' AS datetime2)", 253'402'300'799, 999},
        {L"CAST('1800-06-15T12:34:56.789' AS datetime2(3))", -5'350'361'104, 789},
        {L"CAST('1969-12-31T23:59:59.999' AS datetime2(3))", -1, 999},
        {L"CAST('1969-12-31T23:59:59' AS datetime2(0))", -1, 0},
        {L"CAST('9999-12-31' AS date)", 253'402'214'400, 0},
        {L"CAST('2024-02-29T12:34:29' AS smalldatetime)", 1'709'210'040, 0},
        {L"CAST('2079-06-06T23:59:00' AS smalldatetime)", 3'453'321'540, 0},
        {L"CAST(CAST('2040-01-02T03:04:05.997' AS datetime) AS sql_variant)", 2'209'086'245, 997},
        {L"CAST(CAST('2079-06-06T23:59:00' AS smalldatetime) AS sql_variant)", 3'453'321'540, 0},
        {L"CAST(CAST('9999-12-31T23:59:59.999999' AS datetime2) AS sql_variant)", 253'402'300'799, 999},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        // ASSERT ends the test here on a wrong type, before the value is read as a time.
        ASSERT_EQ(value->GetType(), dbvtDateTime) << cases[i].expression;
        ZQSTD::precise_time_t time{};
        value->GetPreciseTime(&time);
        EXPECT_EQ(time.seconds, cases[i].seconds) << cases[i].expression;
        EXPECT_EQ(time.milliseconds, cases[i].milliseconds) << cases[i].expression;
    }
}

TEST_F(TsqlValues, TextsKeepEveryCharacterAndTimesOfDayTheirDigits) {
    struct Case {
        const wchar_t* expression;
        std::wstring_view text;
    };
    // Fixed-length types come back padded: 'abc' in char(5) gains two spaces. The emoji takes two
    // of the four UTF-16 units of nchar(4), so two spaces follow it as well. Types without a value
    // type of their own here arrive as text: a uniqueidentifier in braces, and time and
    // datetimeoffset with seven decimals whatever their declared scale, so .123 becomes .1230000.
    // A datetimeoffset keeps its local time and offset and is not turned into UTC.
    const Case cases[] = {
        {L"CAST('abc' AS char(5))", L"abc  "},
        {L"CAST('caf\u00E9 \u20AC' AS varchar(10))", L"caf\u00E9 \u20AC"},
        {L"CAST(N'\U0001F600' AS nchar(4))", L"\U0001F600  "},
        {L"N'a\U0001F600\u4E16\u00E9'", L"a\U0001F600\u4E16\u00E9"},
        {L"CAST(N'h\U0001F600\u4E16' AS sql_variant)", L"h\U0001F600\u4E16"},
        {L"CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)",
         L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {L"CAST(CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier) AS sql_variant)",
         L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {L"CAST(N'<r a=\"1\">x&amp;y \u4E16</r>' AS xml)", L"<r a=\"1\">x&amp;y \u4E16</r>"},
        {L"CAST('23:59:59.123' AS time(3))", L"23:59:59.1230000"},
        {L"CAST('2040-01-02T03:04:05.123456+02:00' AS datetimeoffset(6))", L"2040-01-02 03:04:05.1234560 +02:00"},
        {L"CAST('1960-12-31T23:30:00-08:30' AS datetimeoffset(0))", L"1960-12-31 23:30:00.0000000 -08:30"},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        EXPECT_EQ(value->GetType(), dbvtNVarChar) << cases[i].expression;
        EXPECT_EQ(value->GetWstring(), cases[i].text) << cases[i].expression;
    }
}

TEST_F(TsqlValues, LongTextsAndBytesArriveWhole) {
    const auto connection = Connect();
    // The casts to (max) inside REPLICATE are needed: without them the server cuts its result at
    // 8,000 bytes. SET NOCOUNT ON keeps the row count of the INSERT out of the results ahead of
    // the SELECT.
    const auto records = connection->ExecuteQuery(
        L"SET NOCOUNT ON; DECLARE @t TABLE (t nvarchar(max), b varbinary(max));\n"
        L"INSERT @t VALUES (REPLICATE(CAST(N'xy' AS nvarchar(max)), 49999) + N'\u00E9\U0001F600', "
        L"CONVERT(varbinary(max), REPLICATE(CAST('ab' AS varchar(max)), 6000)));\n"
        L"SELECT t, b, CAST(REPLICATE(N'y', 1000) AS sql_variant) AS v, CAST(0x00FF10 AS varbinary(10)) AS s, "
        L"CAST(CAST(0x0102 AS binary(4)) AS sql_variant) AS vb FROM @t",
        kAllResults);
    ASSERT_FALSE(records->DbEOF());
    const auto fields = records->Fields();
    const std::wstring text = fields->Item(0)->GetWstring();
    // 49,999 times "xy" is 99,998 characters, and the accented letter and the emoji make 100,000.
    // The emoji counts as one, so this number holds only where wchar_t has 32 bits.
    EXPECT_EQ(text.size(), 100'000u);
    EXPECT_TRUE(text.starts_with(L"xyxy") && text.ends_with(L"y\u00E9\U0001F600")) << text.substr(text.size() - 8);
    const auto binary = fields->Item(1);
    const auto bytes = binary->GetBinaryView();
    // 6,000 times "ab" is 12,000 bytes, so even positions hold 'a' and the last one, 11,999, holds
    // 'b'. ASSERT guards the two indexed reads below.
    ASSERT_EQ(bytes.size(), 12'000u);
    EXPECT_EQ(bytes[0], std::byte{'a'});
    EXPECT_EQ(bytes[11'999], std::byte{'b'});
    EXPECT_EQ(fields->Item(2)->GetWstring(), std::wstring(1000, L'y'));
    // As text, bytes are upper-case hex without 0x, and the leading zero byte stays.
    EXPECT_EQ(fields->Item(3)->ToString(), L"00FF10");
    EXPECT_EQ(fields->Item(4)->GetType(), dbvtVarBinary);
    // The server fills binary(4) with zero bytes on the right, so 0x0102 becomes 01020000 even
    // inside a sql_variant.
    EXPECT_EQ(fields->Item(4)->ToString(), L"01020000");
}

TEST_F(TsqlValues, EachRowKeepsItsOwnValuesAtTheirDeclaredSizes) {
    // Rows that follow one another in a column: full to the declared size (three bytes in UTF-8 for each character
    // of the nvarchar, seven digits of the datetime2), shorter, NULL and empty. No value may carry bytes of the
    // row before it, nor lose any; a datetime2 keeps its milliseconds, cut rather than rounded.
    struct Row {
        // One parenthesised row for the VALUES list. Its leading number only sets the order and is
        // not selected.
        const wchar_t* values;
        std::wstring_view text, wide, bytes, number, moment;  ///< ToString of each column; "<null>" for NULL.
    };
    // The order matters: the full row comes first, so leftovers would show in the shorter, NULL
    // and empty rows after it. NULL reads "<null>" and an empty value "", so the two cannot be
    // confused. The moments show the cut: .9991234 gives .999, and .0005 gives no milliseconds,
    // which are then left out of the text; rounding would give .001.
    const Row rows[] = {
        {L"(1, 'abcdef', N'\u20AC\u20AC\u20AC', 0xDEADBEEF, 123456789012345678901234567890123456.78, "
         L"'2038-01-19T03:14:07.9991234')",
         L"abcdef", L"\u20AC\u20AC\u20AC", L"DEADBEEF", L"123456789012345678901234567890123456.78",
         L"19-01-2038 03:14:07.999"},
        {L"(2, 'x', N'\u00E9', 0x05, 1.5, '1960-02-29T12:00:00.0005')", L"x", L"\u00E9", L"05", L"1.50",
         L"29-02-1960 12:00:00"},
        {L"(3, NULL, NULL, NULL, NULL, NULL)", L"<null>", L"<null>", L"<null>", L"<null>", L"<null>"},
        {L"(4, '', N'', 0x, 0, '1970-01-01')", L"", L"", L"", L"0.00", L"01-01-1970 00:00:00"},
    };
    // The outer casts fix the declared sizes, which would otherwise follow from the literals: six
    // characters, three wide characters and four bytes are exactly what the first row fills.
    std::wstring select =
        L"SELECT CAST(t AS varchar(6)), CAST(w AS nvarchar(3)), CAST(b AS varbinary(4)), CAST(n AS decimal(38,2)), "
        L"CAST(d AS datetime2(7)) FROM (VALUES ";
    for (size_t i = 0; i < std::size(rows); ++i)
        select += std::wstring(i == 0 ? L"" : L", ") + rows[i].values;
    // Without ORDER BY the server may return the rows in another order than the array they are
    // compared with.
    select += L") v(k, t, w, b, n, d) ORDER BY k";
    const auto connection = Connect();
    const auto records = connection->ExecuteQuery(select, kAllResults);
    for (const Row& row : rows) {
        ASSERT_FALSE(records->DbEOF()) << row.values;
        const auto fields = records->Fields();
        EXPECT_EQ(fields->Item(0)->ToString(), row.text) << row.values;
        EXPECT_EQ(fields->Item(1)->ToString(), row.wide) << row.values;
        EXPECT_EQ(fields->Item(2)->ToString(), row.bytes) << row.values;
        EXPECT_EQ(fields->Item(3)->ToString(), row.number) << row.values;
        EXPECT_EQ(fields->Item(4)->ToString(), row.moment) << row.values;
        records->MoveNext();
    }
    // The records must end right after the last expected row.
    EXPECT_TRUE(records->DbEOF());
}

TEST_F(TsqlValues, OnlyNullIsNullAndAnEmptyValueKeepsItsType) {
    struct Case {
        const wchar_t* expression;
        dbvalue_type_t type;  ///< dbvtEmpty for NULL.
    };
    // A NULL loses the type of its column and reads as dbvtEmpty, while an empty text or binary
    // keeps its type with length zero. Code that tests for NULL depends on this difference.
    const Case cases[] = {
        {L"CAST(NULL AS int)", dbvtEmpty},
        {L"CAST(NULL AS bigint)", dbvtEmpty},
        {L"CAST(NULL AS bit)", dbvtEmpty},
        {L"CAST(NULL AS decimal(10,2))", dbvtEmpty},
        {L"CAST(NULL AS money)", dbvtEmpty},
        {L"CAST(NULL AS float)", dbvtEmpty},
        {L"CAST(NULL AS datetime)", dbvtEmpty},
        {L"CAST(NULL AS datetime2)", dbvtEmpty},
        {L"CAST(NULL AS time)", dbvtEmpty},
        {L"CAST(NULL AS datetimeoffset)", dbvtEmpty},
        {L"CAST(NULL AS uniqueidentifier)", dbvtEmpty},
        {L"CAST(NULL AS sql_variant)", dbvtEmpty},
        {L"CAST(NULL AS char(3))", dbvtEmpty},
        {L"CAST(NULL AS nvarchar(3))", dbvtEmpty},
        {L"CAST(NULL AS nvarchar(max))", dbvtEmpty},
        {L"CAST(NULL AS varbinary(max))", dbvtEmpty},
        {L"CAST(NULL AS xml)", dbvtEmpty},
        {L"CAST('' AS varchar(3))", dbvtNVarChar},
        {L"CAST(N'' AS nvarchar(3))", dbvtNVarChar},
        {L"CAST(N'' AS nvarchar(max))", dbvtNVarChar},
        {L"CAST(N'' AS xml)", dbvtNVarChar},
        {L"CAST(N'' AS sql_variant)", dbvtNVarChar},
        {L"CAST(0x AS varbinary(3))", dbvtVarBinary},
        {L"CAST(0x AS varbinary(max))", dbvtVarBinary},
    };
    const auto fields = Row(cases, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto value = fields->Item(static_cast<int32_t>(i));
        EXPECT_EQ(value->GetType(), cases[i].type) << cases[i].expression;
        // For NULL the type is the whole check; only the empty values have contents to compare.
        if (cases[i].type == dbvtNVarChar) {
            EXPECT_EQ(value->GetWstring(), L"") << cases[i].expression;
        } else if (cases[i].type == dbvtVarBinary) {
            EXPECT_TRUE(value->GetBinaryView().empty()) << cases[i].expression;
        }
    }
}

/// Selects `columns` of the rows `values`, each (n, a sql_variant), in the order of n.
std::wstring VariantColumn(const std::wstring& values, const std::wstring& columns) {
    // Both arguments are pasted into the SQL as they stand, so they must already be valid SQL. The
    // rows go through a table so that the values share one sql_variant column, and n fixes which
    // of them is read first.
    return L"SET NOCOUNT ON; DECLARE @t TABLE (n int, v sql_variant);\nINSERT @t VALUES " + values + L";\nSELECT " +
           columns + L" FROM @t ORDER BY n";
}

// The client library garbles a sql_variant number that follows a text in its column. That cell fails whenever it
// is read; the rest of the result and the session stay usable.
TEST_F(TsqlValues, AVariantThatTheClientLibraryGarbledFailsAloneAndAgain) {
    const auto connection = Connect();
    // The bigint has eight bytes, an even number that splits into two-byte characters. The
    // conversion therefore goes through and the query itself succeeds, unlike the bit and tinyint
    // cases of the next test.
    const auto records =
        connection->ExecuteQuery(VariantColumn(L"(1, N'text'), (2, CAST(-7 AS bigint))", L"n, v"), kAllResults);
    EXPECT_EQ(records->Fields()->Item(1)->GetWstring(), L"text");
    records->MoveNext();
    const auto fields = records->Fields();
    // The neighbouring column shows that the row is the second one and that its other cell is
    // still readable.
    EXPECT_EQ(fields->Item(0)->GetInt(), 2);
    // Read twice because the failure must stay with the cell: a second read may not hand out the
    // garbled number.
    for (int read = 0; read < 2; ++read) {
        EXPECT_ERROR(ERR_GENERIC, fields->Item(1)->GetType()) << "read " << read;
        // Item alone already fails, before a type or value is asked of it.
        EXPECT_THAT(support::MessageOf([&] { fields->Item(1); }), testing::HasSubstr(L"sql_variant"));
    }
    records->MoveNext();
    EXPECT_TRUE(records->DbEOF());
    // A new query on the same connection proves that the session survived.
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT 42", kAllResults)->Fields()->Item(0)->GetInt(), 42);
}

// The client library converts a later sql_variant value of the column from the character set of a text before it.
// Where that conversion fails the batch fails with the same reason; the session is lost only where the library gives
// it up, over a value too short for the set of an nvarchar.
TEST_F(TsqlValues, AVariantThatTheClientLibraryCannotConvertFailsItsBatchAndKeepsTheSessionWhereTheLibraryDoes) {
    struct Case {
        const wchar_t* values;
        int code;
        // Whether the connection can still run queries after the failed batch.
        bool sessionLives;
    };
    // After UCS-2 text, even an empty one, a value of one byte is half a character, and the
    // library drops the connection. After a varchar the datetime also fails to convert, but the
    // session stays.
    const Case cases[] = {
        {L"(1, N'text'), (2, CAST(1 AS bit))", ERR_CONNECTION_BROKEN, false},
        {L"(1, N''), (2, CAST(200 AS tinyint))", ERR_CONNECTION_BROKEN, false},
        {L"(1, CAST('caf\u00E9' AS varchar(10))), (2, CAST('2040-01-02T03:04:05.997' AS datetime))", ERR_GENERIC, true},
    };
    for (const Case& c : cases) {
        // A new connection for each case, since a broken one would spoil the cases after it.
        const auto connection = Connect();
        // The error is expected from ExecuteQuery itself, before a cell is read.
        const ZQERR::ErrorPtr error =
            support::ErrorOf([&] { connection->ExecuteQuery(VariantColumn(c.values, L"v"), kAllResults); });
        // The error is dereferenced below, so a query that succeeds must stop the test here.
        ASSERT_TRUE(error) << ZQSTD::WideToUtf8(c.values);
        EXPECT_EQ(error->GetId(), c.code) << ZQSTD::WideToUtf8(c.values);
        const std::wstring message = error->GetMsg();
        EXPECT_THAT(message, testing::HasSubstr(L"a character value came before it in its column"));
        // A percent sign would mean that a message format reached the user unfilled.
        EXPECT_THAT(message, testing::Not(testing::HasSubstr(L"%")));
        EXPECT_EQ(connection->CheckConnection(false), c.sessionLives) << ZQSTD::WideToUtf8(c.values);
        // The reported state is confirmed by a real query: a live session answers 42, and a lost
        // one keeps failing as broken instead of reconnecting unnoticed.
        if (c.sessionLives)
            EXPECT_EQ(connection->ExecuteQuery(L"SELECT 42", kAllResults)->Fields()->Item(0)->GetInt(), 42);
        else
            EXPECT_ERROR(ERR_CONNECTION_BROKEN, connection->ExecuteQuery(L"SELECT 42", kAllResults));
    }
}

}  // namespace
}  // namespace ZQDBADO
