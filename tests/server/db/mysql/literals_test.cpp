/*
 * Compares whole strings of the SQL that the MySQL dialect writes for literals, names, types and
 * casts, so that even a changed blank fails. The quoting and node list tests call free functions
 * and open no connection. The dialect test takes m_literals from its connected fixture and builds
 * all its results before it compares the first.
 */
#include "server/db/mysql/literals.h"
#include "server/db/mysql/node_list.h"
#include "tests/server/db/suite/fixture.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;

using MySqlLiterals = suite::Connected;

TEST(MySqlQuoting, WritesNoEscapeThatDependsOnTheSession) {
    // A backslash or a zero character turns the literal into hexadecimal, since sql_mode decides
    // what a backslash means inside quotes; the last byte 5C is that backslash. The length 3 is
    // given because a string built from the bare pointer would end at the zero.
    const std::tuple<std::wstring, bool, std::wstring> cases[] = {
        {L"", true, L"''"},
        {L"O'Brien", true, L"'O''Brien'"},
        {L"tab\tline\r\n", false, L"'tab\tline\r\n'"},
        {L"\u00E9", true, L"_utf8mb4'\u00E9'"},
        {L"\u00E9", false, L"'\u00E9'"},
        {L"ends in \\", false, L"_utf8mb4 X'656E647320696E205C'"},
        {std::wstring(L"a\0b", 3), true, L"_utf8mb4 X'610062'"},
    };
    for (const auto& [text, bUnicode, literal] : cases)
        EXPECT_EQ(QuoteString(text, bUnicode), literal);
    EXPECT_EQ(QuoteString(L"\u00E9", true, false), L"_utf8'\u00E9'");
    EXPECT_EQ(QuoteString(static_cast<const wchar_t*>(nullptr), true, true), L"NULL");
}

TEST_F(MySqlLiterals, WriteTheDialect) {
    // A leading # or a true second argument gives the temporary prefix. A name wholly in backticks
    // is kept, while `a` b is quoted anew with its own backticks doubled.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {m_literals->TimeLiteral(0), L"CAST('1970-01-01 00:00:00' AS DATETIME)"},
        {m_literals->IntLiteral(-2147483648), L"(-2147483648)"},
        {m_literals->BinaryLiteral("\x0A\xFF", 2), L"0x0AFF"},
        {m_literals->TableName(L"#jobs", false), L"`__ttmp_jobs`"},
        {m_literals->TableName(L"jobs", true), L"`__ttmp_jobs`"},
        {m_literals->TableName(L"`a`", false), L"`a`"},
        {m_literals->TableName(L"`a` b", false), L"```a`` b`"},
        {m_literals->CreateTableIfNotExists(L"#jobs", false), L"CREATE TEMPORARY TABLE IF NOT EXISTS `__ttmp_jobs` "},
        {m_literals->DropTableIfExists(L"#it's", false), L"CALL `QG_TRUNCATE_IF_EXISTS`('`__ttmp_it''s`')"},
        {m_literals->TranslateName(L"db.#t.col", NamePath), L"`db`.`__ttmp_t`.`col`"},
        {m_literals->TranslateName(L"NVARCHAR(256)", NameType), L"VARCHAR(256) UNICODE COLLATE ucs2_unicode_ci"},
        {m_literals->TranslateName(L"nvarchar(max)", NameType), L"TEXT UNICODE COLLATE ucs2_unicode_ci"},
        {m_literals->TranslateName(L"VARCHAR(MAX)", NameType), L"TEXT"},
        {m_literals->TranslateName(L"image", NameType), L"MEDIUMBLOB"},
        {m_literals->GetFunctionName(FunctionUtcNow), L"UTC_TIMESTAMP"},
        {m_literals->Cast(L"col", dbvtInt32, 0), L"QG_CAST2INT(col)"},
        {m_literals->Cast(L"name", dbvtNVarChar, 10), L"(CAST(name AS CHAR(10) UNICODE) COLLATE ucs2_unicode_ci)"},
        {m_literals->Cast(L"d", dbvtDateTime, 5), L"CAST(d AS DATETIME)"},
        {m_literals->Cast(L"x", dbvtVarChar, 0), L"CAST(x AS CHAR)"},
        {m_literals->DateDiffMin(L"a", L"b"), L"`QG_DATEDIFF_MIN`(a, b) "},
    };
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written, expected);
    EXPECT_EQ(m_literals->GetDbType(), DialectMySql);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->Cast(L"x", dbvtEmpty, 0));
}

TEST(GaleraNodeList, ReadsHostsAndPortsAndSkipsWhatIsNoAddress) {
    std::vector<GaleraNode> nodes;
    // An entry without a port gets 0, two:1:2 keeps its first port, and the blanks around c stay
    // in the name. Dropped are the empty entry, the port x, AUTO, 65536, which is one above the
    // largest port, and the bracketed address.
    ParseGaleraNodelist(L"a:3306,,b, c :1,bad:x,AUTO,two:1:2,h:65536,[::1]:5", nodes);
    EXPECT_EQ(nodes, (std::vector<GaleraNode>{{L"a", 3306}, {L"b", 0}, {L" c ", 1}, {L"two", 1}}));
}

}  // namespace
}  // namespace ZQDBMYSQL
