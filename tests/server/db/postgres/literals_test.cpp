#include "tests/server/db/suite/fixture.h"

namespace ZQDBPOSTGRES {
namespace {

using namespace ZQDB;

using PostgresLiterals = suite::Connected;

TEST_F(PostgresLiterals, HaveTheirExactForms) {
    DbLiterals2& sql = *m_literals;
    const std::pair<std::wstring, const wchar_t*> cases[] = {
        {sql.TimeLiteral(0), L"TIMESTAMP '1970-01-01 00:00:00'"},
        {sql.StringLiteral(L"O'Brien", true), L"'O''Brien'"},
        {sql.StringLiteral(LR"($'\)", false), LR"(E'\x24''\\')"},
        {sql.IntLiteral(INT32_MIN), L"(-2147483648)"},
        {sql.BinaryLiteral("\x00\xAB", 2), LR"(bytea E'\\x00AB')"},
        {sql.CreateTable(L"#x", false), LR"(CREATE  TEMPORARY TABLE IF NOT EXISTS "__ttmp_x" )"},
        {sql.CreateTableIfNotExists(L"x", false), LR"(CREATE  TABLE IF NOT EXISTS "x" )"},
        {sql.DropTableIfExists(L"x", true), LR"(DROP TABLE IF EXISTS "__ttmp_x")"},
        {sql.TranslateName(L"#a.#b.#c", NamePath), LR"("#a"."__ttmp_b"."#c")"},
        {sql.TranslateName(L"#a..b", NamePath), LR"("#a"."b")"},
        {sql.GetFunctionName(FunctionUtcNow), LR"("GETUTCDATE")"},
        {sql.GetFunctionName(FunctionMergeJoin), L"JOIN"},
        {sql.Cast(L"x", dbvtVarChar, 50), L"CAST(x AS VARCHAR(50))"},
        {sql.Cast(L"x", dbvtNChar, 0), L"CAST(x AS CHAR)"},
        {sql.Cast(L"x", dbvtBool, 5), L"CAST(x AS SMALLINT)"},
        {sql.DateDiffMin(L"a", L"b"), LR"("QG_DATEDIFF_MIN"(a, b) )"},
        {sql.DateDiffHour(L"a", L"b"), LR"("QG_DATEDIFF_HOUR"(a, b) )"},
    };
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written, expected);
}

TEST_F(PostgresLiterals, TranslateColumnTypes) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"nvarchar(255)", L"VARCHAR(255)"},   {L"NVARCHAR(max)", L"TEXT"},    {L"varchar(MAX)", L"TEXT"},
        {L"varbinary(16)", L"BYTEA"},          {L"datetime", L"TIMESTAMP(3)"}, {L" int ", L"int"},
        {L"varchar ( 10 )", L"varchar( 10 )"}, {L"CHAR(MAX)", L"CHAR"},        {L"bit", L"SMALLINT"},
    };
    for (const auto& [type, translated] : cases)
        EXPECT_EQ(m_literals->TranslateName(type, NameTypeVariant), translated);
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->TranslateName(L"money", NameType));
}

// The factory's literals are made once, but a batch may switch the escape mode at any time, either way.
TEST_F(PostgresLiterals, BytesReadBackAfterTheEscapeModeSwitches) {
    const struct {
        const char* startsWith;
        const wchar_t* switchTo;
    } cases[] = {
        {"on", L"SET standard_conforming_strings = off"},
        {"off", L"SET standard_conforming_strings = on"},
    };
    for (const auto& [startsWith, switchTo] : cases) {
        const support::ScopedEnv options("PGOPTIONS", std::string("-c standard_conforming_strings=") + startsWith);
        const auto factory = CreateFactory(suite::Subject().connectionData());
        m_connection = Connect(factory);
        const auto literals = ZQSTD::QueryAs<DbLiterals>(factory);
        const suite::StatementPtr query = Prepare(suite::Subject().returningRows(L"SELECT ?"), {{dbvtBinary}});
        for (const bool switched : {false, true}) {
            if (switched)
                Execute(switchTo);
            for (const std::string_view bytes : {std::string_view("AB\xAB", 3), std::string_view("\x00\xAB\\", 3)}) {
                const std::wstring hex = ZQSTD::Bin2HexW(bytes.data(), bytes.size());
                EXPECT_EQ(Select(literals->BinaryLiteral(bytes.data(), bytes.size()))->ToString(), hex)
                    << startsWith << switched;
                query->GetParameters()->Item(0)->Create(bytes.data(), bytes.size(), dbvtBinary);
                EXPECT_EQ(FirstColumn(query->Execute(kRsDefault)), hex) << startsWith << switched;
            }
        }
    }
}

}  // namespace
}  // namespace ZQDBPOSTGRES
