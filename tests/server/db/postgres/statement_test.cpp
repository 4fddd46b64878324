#include <cmath>

#include "server/db/postgres/name_list.h"
#include "tests/server/db/suite/fixture.h"

namespace ZQDBPOSTGRES {
namespace {

using namespace ZQDB;

class PostgresStatements : public suite::Connected {
protected:
    int32_t TemporaryTables() const {
        return Select(L"count(*) FROM pg_class WHERE relnamespace = pg_my_temp_schema()")->GetInt();
    }
};

TEST_F(PostgresStatements, NoTextEndsADollarQuotedBlock) {
    const suite::StatementPtr block =
        Prepare(L"DO $$ BEGIN " + suite::Subject().returningRows(L"SELECT ?::text") + L"; END $$", {{dbvtNVarChar}});
    for (const std::wstring& mode : suite::Subject().escapeModes) {
        Execute(mode);
        for (const std::wstring& text : suite::kHostileTexts) {
            block->GetParameters()->Item(0)->Create(text, dbvtNVarChar);
            EXPECT_EQ(block->Execute(kRsDefault)->Fields()->Item(0)->GetWstring(), text);
        }
    }
}

TEST_F(PostgresStatements, SendOddNumbersAndEarlyYears) {
    CreateTable(L"d FLOAT8, w TIMESTAMP");
    const suite::StatementPtr insert = Prepare(L"INSERT INTO t VALUES (?, ?)", {{dbvtDouble}, {dbvtDateTime}});
    const std::pair<double, int64_t> rows[] = {{NAN, -62'135'596'800}, {INFINITY, -1}, {-INFINITY, 0}};
    for (const auto& [number, seconds] : rows) {
        insert->GetParameters()->Item(0)->Create(number, dbvtDouble);
        insert->GetParameters()->Item(1)->Create(ZQSTD::precise_time_t{seconds, 0}, dbvtDateTime);
        insert->ExecuteNoRs();
    }
    EXPECT_EQ(FirstColumn(Query(L"SELECT concat(d, '/', w::date) FROM t")),
              L"NaN/0001-01-01,Infinity/1969-12-31,-Infinity/1970-01-01");
}

TEST_F(PostgresStatements, OutputsAreReadAsDeclaredWithoutLoss) {
    Execute(
        LR"(CREATE PROCEDURE "Outputs"(flag SMALLINT, INOUT a BOOL, INOUT b BIGINT, INOUT c INT, INOUT d NUMERIC,
                                           INOUT tables VARCHAR[])
                LANGUAGE sql AS $$ SELECT flag = 1, 5000000000, 12, 1.25, '{}'::varchar[] $$)");
    const auto output = [](dbvalue_type_t type) { return prepstmt_parinfo_t{type, 0, kParamOutput}; };
    const suite::StatementPtr call =
        Prepare(L"Outputs", {{dbvtBool}, output(dbvtInt32), output(dbvtInt32), output(dbvtVarChar), output(dbvtInt32)},
                StatementProcedure);
    const auto parameters = call->GetParameters();
    parameters->Item(0)->Create(true, dbvtBool);
    EXPECT_TRUE(call->Execute(kRsDefault)->DbEOF());
    EXPECT_EQ(parameters->Item(1)->GetInt(), 1);
    EXPECT_EQ(parameters->Item(2)->GetLongLong(), 5'000'000'000);
    EXPECT_EQ(parameters->Item(3)->GetWstring(), L"12");
    EXPECT_EQ(parameters->Item(4)->GetDouble(), 1.25);
}

TEST_F(PostgresStatements, ResultTablesAreDroppedWhateverHappens) {
    Execute(
        LR"(CREATE PROCEDURE half_done(INOUT tables VARCHAR[]) LANGUAGE plpgsql AS $$ BEGIN
                    CREATE TEMP TABLE a (); CREATE TEMP TABLE c (); tables := '{a, missing, c}';
                END $$)");
    const suite::StatementPtr call = Prepare(L"half_done", {}, StatementProcedure);
    EXPECT_ERROR(ERR_GENERIC, call->Execute(kRsDefault));
    EXPECT_EQ(TemporaryTables(), 0);
    call->ExecuteNoRs();
    EXPECT_EQ(TemporaryTables(), 0);

    const std::wstring fill = suite::Subject().returningRows(L"SELECT 1");
    EXPECT_ERROR(ERR_GENERIC, Prepare(L"BEGIN; " + fill + L"; COMMIT; SELECT 1/0")->Execute(kRsDefault));
    EXPECT_EQ(TemporaryTables(), 0);
    Prepare(fill)->ExecuteNoRs();
    EXPECT_EQ(TemporaryTables(), 1);
}

TEST(ParseArrayNames, ReadsOnlyBracedLists) {
    using Names = std::vector<std::wstring>;
    const std::pair<const wchar_t*, Names> cases[] = {
        {L"", {}},
        {L"{", {}},
        {L"{}", {}},
        {L"{ }", {}},
        {L"a,b", {}},
        {L"{a b, \"c\"}", {L"ab", L"\"c\""}},
        {L"{a,,b,}", {L"a", L"", L"b"}},
    };
    for (const auto& [text, names] : cases)
        EXPECT_EQ(ParseArrayNames(text), names) << text;
}

}  // namespace
}  // namespace ZQDBPOSTGRES
