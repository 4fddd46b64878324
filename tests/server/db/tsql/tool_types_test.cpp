#include <filesystem>
#include <future>
#include <set>

#include "tests/apps/dbexec/tool.h"
#include "tests/support/tsql_server.h"

namespace support {
namespace {

Texts Login(const TsqlServer& server) {
    return {"-t", "MSSQLSRV", "-s", server.address, "-d", server.database, "-u", server.user, "-p", server.password};
}

/// The first row of `query`, or all its rows one after the other, as python3-tds reads them, in the tool's texts
/// (typed_row.py).
Texts IndependentRow(const TsqlServer& server, const std::string& query, bool allRows = false) {
    Texts argv = {"/usr/bin/python3", DBEXEC_TYPED_ROW_SCRIPT, server.address, server.database,
                  server.user,        server.password};
    if (allRows)
        argv.push_back("--all-rows");
    const RunResult result = Run({.argv = argv, .input = query});
    EXPECT_EQ(result.status, 0) << result.err;
    Texts texts;
    for (size_t at = 0, end; (end = result.out.find('\0', at)) != std::string::npos; at = end + 1)
        texts.push_back(result.out.substr(at, end - at));
    return texts;
}

std::string Shown(const std::string& text) {
    constexpr size_t kShown = 80;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " bytes)";
}

struct Column {
    const char* name;
    const char* expression;
};

// Values that only a column of a table is described with: (max) types and sql_variant from storage. The long
// text is 100,000 characters; python3-tds waits for ever on one that is mostly outside ASCII from this server.
constexpr const char* kTable =
    "DECLARE @t TABLE (nvm nvarchar(max), vm varchar(max), vbm varbinary(max), x xml, v sql_variant);\n"
    "INSERT @t VALUES (REPLICATE(CAST(N'xy' AS nvarchar(max)), 49999) + N'\xC3\xA9\xF0\x9F\x98\x80', "
    "REPLICATE(CAST('\xC3\xA9\xE2\x82\xAC' "
    "AS varchar(max)), 3000), CONVERT(varbinary(max), REPLICATE(CAST('ab' AS varchar(max)), 6000)), "
    "N'<r a=\"1\">x&amp;y \xE4\xB8\x96</r>', CAST(-7 AS bigint));\n";

const Column kColumns[] = {
    {"tiny_min", "CAST(0 AS tinyint)"},
    {"tiny_max", "CAST(255 AS tinyint)"},
    {"small_min", "CAST(-32768 AS smallint)"},
    {"small_max", "CAST(32767 AS smallint)"},
    {"int_min", "CAST(-2147483648 AS int)"},
    {"int_max", "CAST(2147483647 AS int)"},
    {"big_min", "CAST(-9223372036854775808 AS bigint)"},
    {"big_max", "CAST(9223372036854775807 AS bigint)"},
    {"bit_0", "CAST(0 AS bit)"},
    {"bit_1", "CAST(1 AS bit)"},
    {"num38", "CAST(12345678901234567890123456789012345678 AS numeric(38,0))"},
    {"num38_neg", "CAST(-99999999999999999999999999999999999999 AS numeric(38,0))"},
    {"dec38_10", "CAST(-1234567890123456789012345678.9012345678 AS decimal(38,10))"},
    {"dec_half", "CAST(0.0000005 AS decimal(10,7))"},
    {"dec_whole", "CAST(5.00 AS decimal(18,2))"},
    {"dec_exact", "CAST(9007199254740993.5 AS decimal(20,1))"},
    {"money_min", "CAST(-922337203685477.5808 AS money)"},
    {"money_max", "CAST(922337203685477.5807 AS money)"},
    {"money_neg", "CAST(-1.2345 AS money)"},
    {"money_whole", "CAST(3 AS money)"},
    {"smallmoney_min", "CAST(-214748.3648 AS smallmoney)"},
    {"smallmoney_max", "CAST(214748.3647 AS smallmoney)"},
    {"float_max", "CAST(1.7976931348623157E308 AS float)"},
    {"float_tenth", "CAST(0.1 AS float)"},
    {"float_neg", "CAST(-2.5E-3 AS float)"},
    {"real_max", "CAST(3.4028235E38 AS real)"},
    {"real_tenth", "CAST(0.1 AS real)"},
    {"datetime_1960", "CAST('1960-05-01T10:11:12.997' AS datetime)"},
    {"datetime_2040", "CAST('2040-12-31T23:59:59.997' AS datetime)"},
    {"datetime_min", "CAST('1753-01-01T00:00:00' AS datetime)"},
    {"datetime2_min", "CAST('0001-01-01T00:00:00' AS datetime2)"},
    {"datetime2_max", "CAST('9999-12-31T23:59:59.999999' AS datetime2)"},
    {"datetime2_1800", "CAST('1800-06-15T12:34:56.789' AS datetime2(3))"},
    {"datetime2_before_1970", "CAST('1969-12-31T23:59:59.999' AS datetime2(3))"},
    {"date_min", "CAST('0001-01-01' AS date)"},
    {"date_max", "CAST('9999-12-31' AS date)"},
    {"smalldatetime", "CAST('2024-02-29T12:34:29' AS smalldatetime)"},
    {"smalldatetime_max", "CAST('2079-06-06T23:59:00' AS smalldatetime)"},
    {"time", "CAST('23:59:59.123' AS time(3))"},
    {"time_micro", "CAST('00:00:00.000001' AS time(6))"},
    {"offset_east", "CAST('2040-01-02T03:04:05.123456+02:00' AS datetimeoffset(6))"},
    {"offset_west", "CAST('1960-12-31T23:30:00-08:30' AS datetimeoffset(0))"},
    {"offset_before_1900", "CAST('1899-12-31T12:00:00.5+02:00' AS datetimeoffset(1))"},
    {"offset_min", "CAST('0001-01-01T00:00:00-01:00' AS datetimeoffset(0))"},
    {"offset_max", "CAST('9999-12-31T23:59:59.999999+14:00' AS datetimeoffset(6))"},
    {"char", "CAST('abc' AS char(5))"},
    {"varchar", "CAST('caf\xC3\xA9 \xE2\x82\xAC' AS varchar(10))"},
    {"nchar", "CAST(N'\xF0\x9F\x98\x80' AS nchar(4))"},
    {"nvarchar", "CAST(N'a\xF0\x9F\x98\x80\xE4\xB8\x96\xC3\xA9' AS nvarchar(10))"},
    {"nvarchar_marks", "N'<a b=\"1\">x&y''z</a>'"},
    {"nvarchar_max", "t.nvm"},
    {"varchar_max", "t.vm"},
    {"varbinary", "CAST(0x00FF10 AS varbinary(10))"},
    {"binary", "CAST(0x0102 AS binary(4))"},
    {"varbinary_max", "t.vbm"},
    {"guid", "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)"},
    {"xml", "t.x"},
    {"variant_int", "CAST(CAST(-42 AS int) AS sql_variant)"},
    {"variant_bigint", "t.v"},
    {"variant_bigint_max", "CAST(CAST(9223372036854775807 AS bigint) AS sql_variant)"},
    {"variant_datetime", "CAST(CAST('2040-01-02T03:04:05.997' AS datetime) AS sql_variant)"},
    {"variant_nvarchar", "CAST(N'h\xF0\x9F\x98\x80\xE4\xB8\x96' AS sql_variant)"},
    {"variant_varchar", "CAST(CAST('caf\xC3\xA9 \xE2\x82\xAC' AS varchar(10)) AS sql_variant)"},
    {"variant_number_text", "CAST(N'1.5' AS sql_variant)"},
    {"variant_long_nvarchar", "CAST(REPLICATE(N'y', 1000) AS sql_variant)"},
    {"variant_long_emoji", "CAST(N'x' + REPLICATE(N'\xF0\x9F\x98\x80', 1000) AS sql_variant)"},
    {"variant_decimal", "CAST(CAST(-12.345 AS decimal(10,3)) AS sql_variant)"},
    {"variant_decimal38", "CAST(CAST(12345678901234567890123456789012345678 AS numeric(38,0)) AS sql_variant)"},
    {"variant_float", "CAST(CAST(0.1 AS float) AS sql_variant)"},
    {"variant_float_whole", "CAST(CAST(1 AS float) AS sql_variant)"},
    {"variant_offset", "CAST(CAST('1899-12-31T12:00:00.5+02:00' AS datetimeoffset(1)) AS sql_variant)"},
    {"null_int", "CAST(NULL AS int)"},
    {"null_bigint", "CAST(NULL AS bigint)"},
    {"null_bit", "CAST(NULL AS bit)"},
    {"null_decimal", "CAST(NULL AS decimal(10,2))"},
    {"null_money", "CAST(NULL AS money)"},
    {"null_float", "CAST(NULL AS float)"},
    {"null_real", "CAST(NULL AS real)"},
    {"null_datetime", "CAST(NULL AS datetime)"},
    {"null_datetime2", "CAST(NULL AS datetime2)"},
    {"null_date", "CAST(NULL AS date)"},
    {"null_smalldatetime", "CAST(NULL AS smalldatetime)"},
    {"null_time", "CAST(NULL AS time)"},
    {"null_offset", "CAST(NULL AS datetimeoffset)"},
    {"null_guid", "CAST(NULL AS uniqueidentifier)"},
    {"null_char", "CAST(NULL AS char(3))"},
    {"empty_char", "CAST('' AS char(3))"},
    {"null_varchar", "CAST(NULL AS varchar(3))"},
    {"empty_varchar", "CAST('' AS varchar(3))"},
    {"null_nvarchar", "CAST(NULL AS nvarchar(3))"},
    {"empty_nvarchar", "CAST(N'' AS nvarchar(3))"},
    {"null_nvarchar_max", "CAST(NULL AS nvarchar(max))"},
    {"empty_nvarchar_max", "CAST(N'' AS nvarchar(max))"},
    {"null_varbinary", "CAST(NULL AS varbinary(3))"},
    {"empty_varbinary", "CAST(0x AS varbinary(3))"},
    {"null_varbinary_max", "CAST(NULL AS varbinary(max))"},
    {"empty_varbinary_max", "CAST(0x AS varbinary(max))"},
    {"null_xml", "CAST(NULL AS xml)"},
    {"empty_xml", "CAST(N'' AS xml)"},
    {"null_variant", "CAST(NULL AS sql_variant)"},
    {"empty_variant", "CAST(N'' AS sql_variant)"},
};

std::string TypedQuery() {
    std::string select = "SELECT ";
    for (const Column& column : kColumns)
        select += std::string(&column == kColumns ? "" : ",\n    ") + column.expression + " AS " + column.name;
    return kTable + select + "\nFROM @t AS t";
}

TEST(ToolOnTsqlServer, WritesEveryTypeAsAnIndependentClientReadsIt) {
    const TsqlServer& server = TsqlServer::FromEnvironment();
    const std::string query = TypedQuery();
    const Texts expected = IndependentRow(server, query);
    ASSERT_EQ(expected.size(), std::size(kColumns));
    Tool tool(Login(server));
    ASSERT_THAT(tool.Query(query), Succeeded());
    const Texts values = tool.Values();
    ASSERT_EQ(values.size(), std::size(kColumns));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(values[i] == expected[i])
            << kColumns[i].name << " = " << kColumns[i].expression << "\n  tool:   " << Shown(values[i])
            << "\n  python: " << Shown(expected[i]);
}

TEST(ToolOnTsqlServer, WritesADecimalColumnInOneFormThatItsScaleDecides) {
    const TsqlServer& server = TsqlServer::FromEnvironment();
    const std::string query =
        "DECLARE @t TABLE (n int, discount decimal(4,2), whole decimal(19,0), wide numeric(38,0));\n"
        "INSERT @t VALUES (1, 10.5, 7, 12345678901234567890123456789012345678), (2, 6.7, -3, 0), (3, 5, 0, -1),\n"
        "    (4, 0, 9223372036854775807, 1);\n"
        "SELECT discount, whole, wide FROM @t ORDER BY n";
    const Texts rows[] = {{"10.500000", "7", "12345678901234567890123456789012345678"},
                          {"6.700000", "-3", "0"},
                          {"5.000000", "0", "-1"},
                          {"0.000000", "9223372036854775807", "1"}};
    Texts expected;
    for (const Texts& row : rows)
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(IndependentRow(server, query, true), expected);
    Tool tool(Login(server));
    ASSERT_THAT(tool.Query(query), Succeeded());
    EXPECT_EQ(tool.Values(), expected);
}

/// A value of each base type that a sql_variant holds, and the empty ones, with what the client library does with
/// them in a column.
struct BaseValue {
    const char* type;
    const char* expression;
    bool character;  ///< Read as characters: the library converts the later values of the column from its set.
    bool empty;
    bool utf8Bytes;  ///< Its bytes are well-formed UTF-8, as those of a value that the library converted are.
};

// Type, expression, character, empty, bytes that are well-formed UTF-8.
const BaseValue kBaseValues[] = {
    {"tinyint", "CAST(200 AS tinyint)", false, false, false},
    {"smallint", "CAST(-300 AS smallint)", false, false, false},
    {"int", "CAST(-70000 AS int)", false, false, false},
    {"bigint", "CAST(-9000000000 AS bigint)", false, false, false},
    {"bit", "CAST(1 AS bit)", false, false, true},
    {"decimal", "CAST(-12.345 AS decimal(10,3))", false, false, false},
    {"numeric", "CAST(42 AS numeric(10,0))", false, false, false},
    {"money", "CAST(-1.25 AS money)", false, false, false},
    {"smallmoney", "CAST(2.5 AS smallmoney)", false, false, false},
    {"float", "CAST(0.1 AS float)", false, false, false},
    {"real", "CAST(-1.5 AS real)", false, false, false},
    {"datetime", "CAST('2040-01-02T03:04:05.997' AS datetime)", false, false, false},
    {"smalldatetime", "CAST('2024-02-29T12:34:00' AS smalldatetime)", false, false, false},
    {"date", "CAST('2024-02-29' AS date)", false, false, false},
    {"time", "CAST('12:34:56.789' AS time(3))", false, false, false},
    {"datetime2", "CAST('1800-06-15T12:34:56.789' AS datetime2(3))", false, false, false},
    {"datetimeoffset", "CAST('2040-01-02T03:04:05.123+02:00' AS datetimeoffset(3))", false, false, false},
    {"char", "CAST('ab' AS char(3))", true, false, false},
    {"varchar", "CAST('caf\xC3\xA9' AS varchar(10))", true, false, false},
    {"nchar", "CAST(N'\xE4\xB8\x96' AS nchar(2))", true, false, false},
    {"nvarchar", "CAST(N'h\xF0\x9F\x98\x80' AS nvarchar(10))", true, false, false},
    {"binary", "CAST(0x0102 AS binary(3))", false, false, true},
    {"varbinary", "CAST(0xCAFE AS varbinary(10))", false, false, false},
    {"uniqueidentifier", "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)", false, false, false},
    // Fixed-length types pad an empty value.
    {"empty_varchar", "CAST('' AS varchar(10))", true, true, false},
    {"empty_nvarchar", "CAST(N'' AS nvarchar(10))", true, true, false},
    {"empty_varbinary", "CAST(0x AS varbinary(10))", false, true, false},
};

/// After a character value in its sql_variant column, the client library converts the bytes of a value of any
/// other type from that value's character set, except decimals and the date and time types of TDS 7.3. An empty
/// value has no bytes to convert.
bool IsGarbledAfterCharacters(const BaseValue& value) {
    static const std::set<std::string> kKept = {"decimal", "numeric", "date", "time", "datetime2", "datetimeoffset"};
    return !value.character && !value.empty && !kKept.contains(value.type);
}

/// Every pairing of `first` and `second` in one sql_variant column of two rows, `first` in the first row.
struct Pairing {
    const BaseValue& first;
    const BaseValue& second;
    std::string Name() const { return std::string(first.type) + "_then_" + second.type; }

    /// The library tells an empty character value from an empty binary one in no way, and converts only after the
    /// first: after either, a value is read only where its bytes show that they were not converted.
    bool Refused() const {
        return IsGarbledAfterCharacters(second) && (first.character || (first.empty && second.utf8Bytes));
    }
};

std::vector<Pairing> Pairings(bool refused) {
    std::vector<Pairing> pairings;
    for (const BaseValue& first : kBaseValues) {
        for (const BaseValue& second : kBaseValues) {
            if (Pairing{first, second}.Refused() == refused)
                pairings.push_back({first, second});
        }
    }
    return pairings;
}

/// A table with one sql_variant column for each pairing, the first values in row 1 and the second in row 2.
std::string PairingQuery(const std::vector<Pairing>& pairings) {
    std::string columns;
    std::string firsts;
    std::string seconds;
    std::string select;
    for (size_t i = 0; i < pairings.size(); ++i) {
        const std::string column = "v" + std::to_string(i);
        columns += ", " + column + " sql_variant";
        firsts += std::string(", ") + pairings[i].first.expression;
        seconds += std::string(", ") + pairings[i].second.expression;
        select += std::string(i == 0 ? "" : ", ") + column + " AS " + pairings[i].Name();
    }
    return "DECLARE @t TABLE (n int" + columns + ");\nINSERT @t VALUES (1" + firsts + "), (2" + seconds +
           ");\nSELECT " + select + " FROM @t ORDER BY n";
}

TEST(ToolOnTsqlServer, WritesEveryPairingOfBaseTypesInASqlVariantColumnThatTheClientLibraryKeeps) {
    const TsqlServer& server = TsqlServer::FromEnvironment();
    const std::vector<Pairing> pairings = Pairings(false);
    const std::string query = PairingQuery(pairings);
    const Texts expected = IndependentRow(server, query, true);
    ASSERT_EQ(expected.size(), 2 * pairings.size());
    Tool tool(Login(server));
    ASSERT_THAT(tool.Query(query), Succeeded());
    const Texts values = tool.Values();
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], expected[i])
            << pairings[i % pairings.size()].Name() << ", row " << i / pairings.size() + 1;
}

// The client library garbles these, or may have; each run fails, says why and leaves no cut result file. The library
// gives up the connection over some of them, as a conversion it cannot make, and its own message for that leaves
// its formats unfilled.
TEST(ToolOnTsqlServer, FailsEveryPairingThatTheClientLibraryGarblesAndLeavesNoResultFile) {
    const TsqlServer& server = TsqlServer::FromEnvironment();
    const std::vector<Pairing> pairings = Pairings(true);
    constexpr const char* kAfterCharacter = "this sql_variant value: a character value came before it in its column";
    constexpr const char* kAfterEmptyValue =
        "this sql_variant value: an empty value came before it in its column, "
        "and the library does not tell whether that was a character value";
    // The session is lost only where the library gives it up: over a value of an odd number of bytes after UCS-2 text.
    const std::set<std::string> ucs2 = {"nchar", "nvarchar", "empty_nvarchar"};
    const std::set<std::string> oddBytes = {"tinyint", "bit", "binary"};
    const auto check = [&](const Pairing& pairing) {
        Tool tool(Login(server));
        const RunResult result = tool.Query(PairingQuery({pairing}));
        EXPECT_EQ(result.status, 4) << pairing.Name();
        const bool lost = ucs2.contains(pairing.first.type) && oddBytes.contains(pairing.second.type);
        EXPECT_THAT(result.out, testing::HasSubstr(lost ? "FAILED - 1963" : "FAILED - 1950")) << pairing.Name();
        if (pairing.first.empty) {
            EXPECT_THAT(result.out,
                        testing::AnyOf(testing::HasSubstr(kAfterCharacter), testing::HasSubstr(kAfterEmptyValue)))
                << pairing.Name();
        } else {
            EXPECT_THAT(result.out, testing::HasSubstr(kAfterCharacter)) << pairing.Name();
        }
        EXPECT_THAT(result.out, testing::Not(testing::HasSubstr("%"))) << pairing.Name();
        EXPECT_FALSE(std::filesystem::exists(tool.ResultPath())) << pairing.Name();
    };
    // Bytes that the conversion happens to leave as they are, and a NULL between, change nothing.
    for (const char* values :
         {"(1, CAST('ab' AS char(3))), (2, CAST(5 AS int))",
          "(1, CAST('ab' AS char(3))), (2, NULL), (3, CAST(5 AS int))",
          "(1, CAST('ab' AS char(3))), (2, CAST(1.5 AS decimal(4,2))), (3, CAST(0x41 AS binary(1)))"}) {
        Tool tool(Login(server));
        EXPECT_THAT(tool.Query(std::string("DECLARE @t TABLE (n int, v sql_variant);\nINSERT @t VALUES ") + values +
                               ";\nSELECT v FROM @t ORDER BY n"),
                    FailedWith("a character value came before it in its column"))
            << values;
        EXPECT_FALSE(std::filesystem::exists(tool.ResultPath())) << values;
    }
    // A few runs at a time, each with a connection of its own.
    constexpr size_t kAtOnce = 8;
    for (size_t at = 0; at < pairings.size(); at += kAtOnce) {
        std::vector<std::future<void>> runs;
        for (size_t i = at; i < std::min(at + kAtOnce, pairings.size()); ++i)
            runs.push_back(std::async(std::launch::async, check, pairings[i]));
        for (std::future<void>& run : runs)
            run.get();
    }
}

}  // namespace
}  // namespace support
