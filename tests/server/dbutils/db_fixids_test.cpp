#include "server/dbutils/db_fixids.h"

#include <gmock/gmock.h>

#include "server/db/forwarders.h"
#include "server/db/storage.h"
#include "server/dbutils/db_install.h"
#include "std/base/module.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/params.h"
#include "tests/support/errors.h"
#include "tests/support/postgres_server.h"

namespace ZQDBUT {
namespace {

class FixIdsOnPostgres : public testing::Test {
protected:
    FixIdsOnPostgres() {
        using Server = support::PostgresServer;
        using ZQSTD::Utf8ToWide;
        ZQDBINST_Create(L"POSTGRES", Utf8ToWide(Server::kUser).c_str(), Utf8ToWide(Server::kPassword).c_str(),
                        Utf8ToWide(Server::kHost).c_str(), Server::Shared().Port(), nullptr, nullptr, nullptr, nullptr);
    }
    ~FixIdsOnPostgres() override { ZQDBINST_Destroy(); }

    static std::wstring Fix(const std::wstring& text) {
        return FixIds(text, ZQSTD::QueryAs<ZQDB::DbLiterals>(ZQDBINST_GetConnection()));
    }

private:
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQSTD::ModuleScope m_db{ZQDB_Init, ZQDB_Deinit};
};

TEST_F(FixIdsOnPostgres, RewritesMarksOutsideLiterals) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"SELECT * FROM $hosts", LR"(SELECT * FROM "hosts" )"},
        {L"$t \n.col   FROM $1_é", LR"("t"."col" FROM "1_é" )"},
        {L"$t.*,$t .*", LR"("t" .*,"t" .*)"},
        {L"(c $$nvarchar ( 010 ), d $$int)", L"(c VARCHAR(8) , d int )"},
        {L"'a$b'$c'it''s $x'", LR"('a$b'"c" 'it''s $x')"},
        {LR"('a\'$b)", LR"('a\'"b" )"},
        {L"'open $x", L"'open $x"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Fix(text), expected);
}

TEST_F(FixIdsOnPostgres, RefusesMalformedMarks) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"$", L"!wstrId.empty()"},
        {L"$#temp", L"!wstrId.empty()"},
        {L"$a. b", L"L'*' =="},
        {L"$a.", L"L'*' =="},
        {L"$$ int", L"!wstrType.empty()"},
        {L"$$char(0)", L"nCount > 0"},
        {L"$$char(08)", L"nCount > 0"},
        {L"$$char(MAX)", L"nCount > 0"},
        {L"$$char(99999999999)", L"nCount > 0"},
        {L"$$char( ", L"FixIds__SkipSpaces"},
        {L"$$char(1", L"FixIds__SkipSpaces"},
        {L"$$char(1,2)", L"L')' =="},
    };
    for (const auto& c : cases)
        EXPECT_THAT(support::MessageOf([&] { Fix(c.first); }), testing::HasSubstr(std::wstring(c.second))) << c.first;
}

/// PostgreSQL's names under another dialect's code.
class OtherDialect final : public ZQDB::DbLiteralsWrapper {
public:
    OtherDialect(ZQDB::DbLiterals* literals, int32_t code) : DbLiteralsWrapper(*literals), m_code(code) {
        Bind(literals, nullptr);
    }

    int32_t GetDbType() override { return m_code; }

private:
    int32_t m_code;
};

TEST_F(FixIdsOnPostgres, TheDialectDecidesWhereALiteralEnds) {
    const auto literals = ZQSTD::QueryAs<ZQDB::DbLiterals>(ZQDBINST_GetConnection());
    OtherDialect mySql(literals, ZQDB::DialectMySql);
    for (const wchar_t* text : {LR"('it\'s $x')", L"'it''s $x'", LR"('$x\)"})
        EXPECT_EQ(FixIds(text, &mySql), text);
    EXPECT_EQ(FixIds(LR"('a\\'$x)", &mySql), LR"('a\\'"x" )");

    OtherDialect unknown(literals, 5);
    EXPECT_EQ(FixIds(L"$x", &unknown), LR"("x" )");
    EXPECT_EQ(support::MessageOf([&] { FixIds(L"''", &unknown); }), L"Unexpected dbtype: 5");
}

}  // namespace
}  // namespace ZQDBUT
