/*
 * Checks the T-SQL text that DbLiteralsImpl writes for values, table names, casts and function
 * names, and the errors it raises for input it refuses. The expected texts are compared as
 * strings, with no peer or connection involved. The fixture runs Init before each test, and the
 * test runs it once more after changing a server flag.
 */
#include "server/db/ado/literals.h"
#include "tests/server/db/ado/fixture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;

class AdoLiterals : public AdoBackend {
protected:
    // The base class is built first, so the profile, parameters and backend module are ready when
    // Init runs.
    AdoLiterals() { m_literals.Init(); }

    // A member of the fixture, not a heap object: the counts stay at 1 and Release deletes
    // nothing. It is declared before m_literals, which is constructed with it and destroyed before
    // it.
    class Owner final : public ZQSTD::ZQBaseQI {
    public:
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        bool QueryInterface(const char*, void**) override { return false; }
    } m_owner;
    DbLiteralsImpl m_literals{m_owner};
};

TEST_F(AdoLiterals, WritesValuesAndTablesInTSql) {
    // Edge cases to keep: time -1 is NULL while 0 is the epoch, and 2'209'078'800 lies past the
    // range of a signed 32-bit integer. A closing bracket inside a quoted name is doubled, so
    // "[a]b", which is not a whole quoted name, becomes [[a]]b], while "[a]" stays as it is.
    // Inside OBJECT_ID('...') apostrophes are doubled as well: "it's]" is written [it''s]]] there
    // but [it's]]] after DROP TABLE.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {m_literals.StringLiteral(L"O'Neil", true), L"N'O''Neil'"},
        {m_literals.StringLiteral(static_cast<const wchar_t*>(nullptr), true), L"NULL"},
        {m_literals.IntLiteral(-3), L"(-3)"},
        {m_literals.BoolLiteral(true), L"1"},
        {m_literals.TimeLiteral(-1), L"NULL"},
        {m_literals.TimeLiteral(0), L"CONVERT(DATETIME, '1970-01-01 00:00:00', 120)"},
        {m_literals.TimeLiteral(2'209'078'800), L"CONVERT(DATETIME, '2040-01-02 01:00:00', 120)"},
        {m_literals.CreateTable(L"x", true), L"CREATE TABLE [#x] "},
        {m_literals.CreateTable(L"#x", true), L"CREATE TABLE [#x] "},
        {m_literals.TableName(L"x", false), L"[x]"},
        {m_literals.TableName(L"dbo.[t]", false), L"[dbo].[t]"},
        {m_literals.TableName(L"[a]b", false), L"[[a]]b]"},
        {m_literals.CreateTableIfNotExists(L"x", true), L"IF OBJECT_ID('tempdb..[#x]') IS NULL CREATE TABLE [#x] "},
        {m_literals.DropTableIfExists(L"it's]", false), L"IF OBJECT_ID('[it''s]]]') IS NOT NULL DROP TABLE [it's]]] "},
        {m_literals.TranslateName(L"a..b", 0), L"[a].[b]"},
        {m_literals.TranslateName(L"a]b", 4), L"[a]]b]"},
        {m_literals.TranslateName(L"[a]", 4), L"[a]"},
        {m_literals.TranslateName(L"n", 1), L"[dbo].[n]"},
        {m_literals.TranslateName(L"nvarchar(20)", 3), L"nvarchar(20) COLLATE database_default"},
        {m_literals.TranslateName(L"int", 3), L"int"},
        {m_literals.Cast(L"x", dbvtNVarChar, 50), L"CAST(x AS NVARCHAR(50))"},
        {m_literals.Cast(L"x", dbvtNVarChar, 0), L"CAST(x AS NVARCHAR)"},
        {m_literals.Cast(L"x", dbvtInt32, 50), L"CAST(x AS INT)"},
        {m_literals.Cast(L"x", dbvtDouble, 0), L"CAST(x AS FLOAT)"},
        {m_literals.DateDiffSec(L"a", L"b"), L"DATEDIFF(second, a, b) "},
        {m_literals.GetFunctionName(4), L"HASH JOIN"},
        {m_literals.GetFunctionName(1), L"LEN"},
    };
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written, expected);
    EXPECT_EQ(m_literals.GetDbType(), DialectSqlServer);
    // A name kind or function number without a translation is not permitted; an unsupported cast
    // type or an empty table name is a bad parameter.
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, m_literals.TranslateName(L"x", 5));
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, m_literals.GetFunctionName(7));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals.Cast(L"x", dbvtUInt32, 0));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals.CreateTable(L"", false));

    // The saved flag is followed by a new Init, after which function 5 is the plain JOIN. This
    // stands last, as it changes the state of m_literals.
    ZQSRV::SaveServerFlag(L"ZQSRV_ADO_JOIN_OPT", 0);
    m_literals.Init();
    EXPECT_EQ(m_literals.GetFunctionName(5), L"JOIN");
}

}  // namespace
}  // namespace ZQDBADO
