/*
 * Shows that the catalogue handed out for SQL Server exists but executes nothing. A fake TDS peer
 * records the batches it receives, so the test can tell a call refused locally from one that
 * reached the wire.
 */
#include <gmock/gmock.h>

#include "server/db/sql_pst.h"
#include "server/db/storage_impl.h"
#include "std/base/query.h"
#include "std/par/access.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/tds_peer.h"

namespace ZQDB {
namespace {

TEST(SqlServerFactory, HandsOutACatalogueThatRunsNothing) {
    const support::TdsPeer peer;
    const support::FreshProfile profile;
    const ZQSTD::ModuleScope params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    const ZQSTD::ModuleScope db{ZQDB_Init, ZQDB_Deinit};
    const auto storage = ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
    storage->Create(peer.ConnectionData());
    {
        // The inner scope releases connection, catalogue and lock before the storage is destroyed.
        ZQSTD::CAutoPtr<DbConnection> connection;
        storage->AcquireDbConnection(kCategoryOrdinary, connection.Out(), kNoTimeout);
        const ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> pst = ZQSTD::QueryAs<DbLiterals>(connection)->GetSqlPst();
        EXPECT_TRUE(ZQSTD::QueryAs<DbInnerConnectionFactory>(pst));
        const AutoUnlock lock(connection);
        // Connecting may already have sent batches, so the count is taken here and compared after
        // the calls.
        const size_t batches = peer.Batches().size();
        EXPECT_ERROR(ZQSTD::ErrNotImplemented, pst->pstmt_nsa_create_tmp_nsa_interval(connection));
        EXPECT_ERROR(ZQSTD::ErrNotImplemented, pst->pstmt_gsyn_acquire_to_recalc(connection));
        EXPECT_EQ(peer.Batches().size(), batches);
        // The refused call has not left a prepared statement on the connection either.
        EXPECT_FALSE(connection->GetPreparedStatement(L"pstmt_nsa_create_tmp_nsa_interval"));
    }
    storage->Destroy();
}

}  // namespace
}  // namespace ZQDB
