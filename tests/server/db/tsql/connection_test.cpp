/*
 * Connects to the T-SQL server and reads two server-computed values as integers.
 */
#include "tests/server/db/tsql/fixture.h"

namespace ZQDBADO {
namespace {

TEST_F(TsqlBackend, ConnectsAndReadsTheEditionAsANumber) {
    const auto connection = Connect();
    // SERVERPROPERTY returns sql_variant, so GetInt must cope with more than plain INT columns.
    const auto records = connection->ExecuteQuery(L"SELECT SERVERPROPERTY('EditionID') AS e, @@SPID AS s", kAllResults);
    ASSERT_FALSE(records->DbEOF());
    EXPECT_NE(records->Fields()->Item(0)->GetInt(), 0);
    EXPECT_GT(records->Fields()->Item(1)->GetInt(), 0);
}

}  // namespace
}  // namespace ZQDBADO
