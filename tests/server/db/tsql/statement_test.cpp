/*
 * Sends times that could be mistaken for a missing value through one prepared INSERT, executed
 * once for each, and reads them back in order with a plain query on the same session, which owns
 * the # table.
 */
#include "tests/server/db/tsql/fixture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;

// Only type 0 is NULL: the second before 1970 and the seconds past 32 bits are moments like any other.
TEST_F(TsqlBackend, ATimeParameterIsNullOnlyByItsType) {
    const auto connection = Connect();
    connection->ExecuteQuery(L"CREATE TABLE #t (n INT, w DATETIME2(3))", dbic_rs_no);
    const prepstmt_parinfo_t parameters[] = {{dbvtInt32}, {dbvtDateTime}};
    const prepstmt_props_t props(L"INSERT INTO #t VALUES (?, ?)", parameters);
    const auto insert = connection->CreatePreparedStatement(L"statement", props);
    // -1 is 1969-12-31 23:59:59, and 4,294,967,295 is what -1 becomes in 32 unsigned bits, so
    // cutting the seconds to 32 bits would confuse the two.
    const int64_t times[] = {-1, -2, 4'294'967'295};
    for (size_t n = 0; n < std::size(times); ++n) {
        insert->GetParameters()->Item(0)->Create(static_cast<int32_t>(n), dbvtInt32);
        insert->GetParameters()->Item(1)->Create(ZQSTD::precise_time_t{times[n], 0}, dbvtDateTime);
        insert->ExecuteNoRs();
    }
    const auto rows = connection->ExecuteQuery(L"SELECT w FROM #t ORDER BY n", kAllResults);
    for (const int64_t seconds : times) {
        ASSERT_FALSE(rows->DbEOF());
        EXPECT_EQ(rows->Fields()->Item(0)->GetType(), dbvtDateTime) << seconds;
        EXPECT_EQ(rows->Fields()->Item(0)->GetTime(), seconds);
        rows->MoveNext();
    }
    EXPECT_TRUE(rows->DbEOF());
}

}  // namespace
}  // namespace ZQDBADO
