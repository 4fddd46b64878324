/*
 * Checks the SQL fragments that a backend's literals produce, mostly by running them: a value or
 * name is turned into SQL, sent to the server and read back, which makes the server's own parser
 * the judge. Input that cannot become a fragment must raise an error or, for absent values, yield
 * NULL.
 */
#include <numeric>

#include "tests/server/db/suite/fixture.h"

namespace suite {
namespace {

using Literals = Connected;

TEST_F(Literals, NoTextLeavesItsQuotesInAnyEscapeMode) {
    CreateTable(L"v " + Subject().textType);
    for (const std::wstring& mode : Subject().escapeModes) {
        // The mode stays with the session, while StringLiteral is not told of it: one spelling has
        // to hold in all modes.
        Execute(mode);
        for (const std::wstring& text : kHostileTexts) {
            Execute(L"DELETE FROM t");
            Execute(L"INSERT INTO t VALUES (" + m_literals->StringLiteral(text, true) + L")");
            EXPECT_EQ(Select(L"v FROM t")->GetWstring(), text) << mode;
        }
    }
}

TEST_F(Literals, NoNameLeavesItsQuotes) {
    const std::wstring quoted = m_literals->TranslateName(L"x", ZQDB::NameAlias);
    const wchar_t quote = quoted.front();
    // If x is quoted as "x", the names are a"x", then "x", 2 AS y, then ""x" and a lone quote. A
    // quote left undoubled would end the name early, and the second would yield two columns.
    for (const std::wstring& name : {L"a" + quoted, quoted + L", 2 AS y", quote + quoted, std::wstring(1, quote)}) {
        const auto fields = Query(L"SELECT 1 AS " + m_literals->TranslateName(name, ZQDB::NameAlias))->Fields();
        EXPECT_EQ(fields->Count(), 1);
        EXPECT_EQ(fields->Name(0), name);
    }
    EXPECT_EQ(m_literals->TranslateName(quoted, ZQDB::NameIdentifier), quoted);
}

TEST_F(Literals, NumbersTimesAndBytesReadBackUnchanged) {
    // The literal has to set its sign apart: 10 --5 would begin a comment in standard SQL and give
    // 10 instead of 15.
    EXPECT_EQ(Select(L"10 -" + m_literals->IntLiteral(-5))->GetInt(), 15);
    EXPECT_EQ(m_literals->BoolLiteral(true) + m_literals->BoolLiteral(false), L"10");
    // The start of the epoch, a time before it, one beyond 32 bits and the last second of the year
    // 9999. -1 is left out because it stands for NULL, as checked below.
    for (const int64_t seconds : {int64_t{0}, int64_t{-2}, int64_t{1} << 32, int64_t{253'402'300'799}})
        EXPECT_EQ(Select(m_literals->TimeLiteral(seconds))->GetTime(), seconds);

    std::array<uint8_t, 256> bytes{};
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(Select(m_literals->BinaryLiteral(bytes.data(), bytes.size()))->ToString(),
              ZQSTD::Bin2HexW(bytes.data(), bytes.size()));

    EXPECT_EQ(m_literals->TimeLiteral(-1), L"NULL");
    EXPECT_EQ(m_literals->BinaryLiteral(bytes.data(), 0), L"NULL");
    EXPECT_EQ(m_literals->StringLiteral(nullptr, true), L"NULL");
}

TEST_F(Literals, ATemporaryTableIsTheSameUnderAllItsNamesAndPrivate) {
    const std::wstring columns = L"(v " + m_literals->TranslateName(L"nvarchar(10)", ZQDB::NameType) + L")";
    Execute(m_literals->CreateTable(L"#list", false) + columns);
    // Must find the table just made as #list. If any of the spellings here meant another table,
    // the row inserted under the third name would not be found by the SELECT.
    Execute(m_literals->CreateTableIfNotExists(L"list", true) + columns);
    Execute(L"INSERT INTO " + m_literals->TableName(Subject().temporaryList.c_str(), false) + L" VALUES ('a')");

    const std::wstring list =
        m_literals->TranslateName(L"#list.v", ZQDB::NamePath) + L" FROM " + m_literals->TableName(L"list", true);
    EXPECT_EQ(Select(list)->GetWstring(), L"a");
    EXPECT_ERROR(ZQDB::ERR_GENERIC, Select(Connect(m_factory), list));
}

TEST_F(Literals, RefuseWhatIsMissingOrMalformed) {
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->TableName(nullptr, false));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->DropTableIfExists(L"", true));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->Cast(L"", ZQDB::dbvtInt32, 0));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->Cast(L"x", ZQDB::dbvtUInt32, 0));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->DateDiffSec(L"", L"b"));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->DateDiffDay(L"a", L""));
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, m_literals->TranslateName(L"x", ZQDB::NameAlias + 1));
    if (!Subject().checkedNames)
        return;
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->CreateTable(L"#", false));
    // The last one has as many opening as closing parentheses, but in the wrong order, so counting
    // them is not enough.
    for (const wchar_t* type : {L"VARCHAR(10", L"VARCHAR10)", L"(10)", L"CHAR)1("})
        EXPECT_ERROR(ZQSTD::ErrBadParameter, m_literals->TranslateName(type, ZQDB::NameType)) << type;
}

}  // namespace
}  // namespace suite
