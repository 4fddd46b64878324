/*
 * Runs the catalogue of prepared operations against PostgreSQL and looks at what the statements
 * leave behind. The fixture prepares the permanent tables and routines, opens the storage,
 * acquires one connection and takes the catalogue from it. Beyond the results themselves, the
 * tests pin down the rules around a call: who must hold the lock, when an operation commits, when
 * a statement is prepared and how values reach the text. Permanent tables are also read and
 * changed through the server helper, whose work is not part of the connection's transaction.
 */
#include <gmock/gmock.h>

#include "server/db/schema_prepared/statements.h"
#include "server/db/sql_pst.h"
#include "std/base/query.h"
#include "tests/server/db/records.h"
#include "tests/server/db/schema_prepared/operations.h"
#include "tests/server/db/storage_fixture.h"

namespace ZQDB {
namespace {

using ZQDBPST::DbSqlPst;
using RecordsetPtr = ZQSTD::CAutoPtr<DbRecordset>;

// The database objects that the texts name, as the administration server's database would have them.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS "Packages" (package_id INT);
CREATE TABLE IF NOT EXISTS "GSyncs" ("nId" INT, "nRecalcVer" INT, "nRecalcVerReq" INT);
CREATE TABLE IF NOT EXISTS "Hosts" ("nId" BIGINT PRIMARY KEY, "tmLastUpdate" TIMESTAMP(3));
CREATE TABLE IF NOT EXISTS "AdmGroups" ("nId" INT, "wstrName" TEXT);
CREATE TABLE IF NOT EXISTS hst_rule_move_ex_src (n INT);
CREATE TABLE IF NOT EXISTS hst_rule_move_ex_dst (n INT);
CREATE TABLE IF NOT EXISTS hst_products ("nId" INT, "wstrProductName" VARCHAR(32), "wstrProductVersion" VARCHAR(32));
CREATE OR REPLACE FUNCTION grp_can_remove_group(n INT) RETURNS INT LANGUAGE sql AS 'SELECT CASE WHEN n > 0 THEN 1 ELSE 0 END';
CREATE OR REPLACE PROCEDURE qg_lock_table_x(name TEXT, mode TEXT) LANGUAGE plpgsql AS
    $$ BEGIN EXECUTE format('LOCK TABLE %I IN SHARE ROW EXCLUSIVE MODE', name); END $$;
)";

// Gives each test a connection and the catalogue belonging to it. Temporary tables live in that
// one session, so they have to be inspected through m_connection and not through m_server.
class Catalogue : public StorageFixture {
protected:
    void SetUp() override {
        // The schema comes before the truncation because some tests drop hst_rule_move_ex_dst; it
        // is created again here, and TRUNCATE would fail on a missing table.
        m_server.Sql(kSchema);
        m_server.Sql(R"(TRUNCATE "Packages", "GSyncs", "Hosts", "AdmGroups", hst_rule_move_ex_src, hst_rule_move_ex_dst,
                        hst_products)");
        Open();
        m_connection = Acquire();
        m_pst = ZQSTD::QueryAs<DbLiterals>(m_connection)->GetSqlPst();
    }

    void RunAll() { catalogue_test::EveryOperation(*m_pst, m_connection).Run(); }

    // The name is quoted, so its case is kept. A missing table makes the query fail with
    // ERR_GENERIC, which the tests use to prove that a table is gone.
    int64_t Count(const std::wstring& table) const {
        return Number(m_connection, L"SELECT COUNT(*) FROM \"" + table + L"\"");
    }

    ConnectionPtr m_connection;
    ZQSTD::CAutoPtr<DbSqlPst> m_pst;
};

TEST_F(Catalogue, IsTheFactorysAndAnswersAsIt) {
    // The literals of the storage and those of the connection lead to the same catalogue object.
    EXPECT_EQ(ZQSTD::QueryAs<DbSqlPst>(m_storage->GetLiterals2()), m_pst);
    EXPECT_TRUE(ZQSTD::QueryAs<DbLiterals>(m_pst));
    EXPECT_TRUE(ZQSTD::QueryAs<DbInnerConnectionFactory>(m_pst));
}

TEST_F(Catalogue, RunsEveryOperationInSlotOrderTwice) {
    // Standard operations refuse an unlocked connection, so the guard has to span both runs. The
    // second run goes through statements that the first one prepared.
    const AutoUnlock lock(m_connection);
    RunAll();
    RunAll();
    // Slot 42 put one host into the table that slot 41 made; slot 43 removed it again.
    EXPECT_ERROR(ERR_GENERIC, Count(L"__ttmp_hst_hosts_to_multiremove"));
}

TEST_F(Catalogue, RunsEveryOperationInsideATransactionWithoutCommitting) {
    m_server.Sql(R"(INSERT INTO "AdmGroups" VALUES (1, 'kept out'))");
    m_connection->TransBegin();
    RunAll();
    // The row is added between two runs so that a COMMIT executed by any statement of the second
    // run would keep it. Finding no host 99 after the rollback shows that the catalogue left the
    // transaction open.
    m_connection->ExecuteCommand(LR"(INSERT INTO "Hosts" VALUES (99, NULL))");
    RunAll();
    m_connection->TransRollback();
    EXPECT_EQ(Number(m_connection, LR"(SELECT COUNT(*) FROM "Hosts" WHERE "nId" = 99)"), 0);
}

TEST_F(Catalogue, ARecreationEmptiesItsTableAndNumbersFromOne) {
    const AutoUnlock lock(m_connection);
    m_pst->pstmt_hst_create_tmp_hst_task_states(m_connection);
    // `nId` is left out because the column is GENERATED ALWAYS AS IDENTITY and PostgreSQL rejects
    // an explicit value for it.
    const std::wstring insert =
        LR"(INSERT INTO "__ttmp_hst_task_states" ("nHostId", "nProduct", "nState", "strTask") VALUES (1, 2, 3, 't'))";
    m_connection->ExecuteCommand(insert);
    m_connection->ExecuteCommand(insert);
    // Dropping the table drops its identity sequence as well, so the two old rows vanish and the
    // next insert gets 1 instead of 3.
    m_pst->pstmt_hst_create_tmp_hst_task_states(m_connection);
    EXPECT_EQ(Count(L"__ttmp_hst_task_states"), 0);
    m_connection->ExecuteCommand(insert);
    EXPECT_EQ(Number(m_connection, LR"(SELECT "nId" FROM "__ttmp_hst_task_states")"), 1);

    // A doubled drop finds nothing the second time; a drop of a missing table changes nothing.
    m_pst->pstmt_grp_create_migr_macaddr_tmp(m_connection);
    m_pst->pstmt_grp_drop_migr_macaddr_tmp(m_connection);
    m_pst->pstmt_grp_drop_migr_macaddr_tmp(m_connection);
    EXPECT_ERROR(ERR_GENERIC, Count(L"__ttmp_migr_macaddr_tmp"));
}

TEST_F(Catalogue, AnUnlockedConnectionRunsNoStandardOperation) {
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { m_pst->pstmt_hst_create_tmp_hst_task_states(m_connection); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ZQSTD::ErrAssertionFailed);
    // The message quotes the failed condition, which tells a missing lock apart from other failed
    // assertions.
    EXPECT_THAT(error->GetMsg(), testing::HasSubstr(L"\"pCon->IsLocked()\""));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, m_pst->pstmt_hst_add_host_to_remove(m_connection, L"host"));
    // A refused call must not leave a lock behind.
    EXPECT_EQ(m_connection->IsLocked(), 0);
    const AutoUnlock lock(m_connection);
    // The check of the lock comes before the preparation, so neither refused operation has left a
    // statement on the connection.
    EXPECT_FALSE(m_connection->GetPreparedStatement(L"pstmt_hst_create_tmp_hst_task_states"));
    EXPECT_FALSE(m_connection->GetPreparedStatement(L"pstmt_hst_add_host_to_remove"));
}

TEST_F(Catalogue, ASecondRunUsesThePreparedStatement) {
    const AutoUnlock lock(m_connection);
    m_pst->pstmt_grp_create_grp_child_chain(m_connection);
    // The first run stores the statement under the name of the operation; the replacement below
    // relies on that name.
    ASSERT_TRUE(m_connection->GetPreparedStatement(L"pstmt_grp_create_grp_child_chain"));
    // Whatever the connection keeps under the name runs: the catalogue does not prepare it again.
    m_connection->CreatePreparedStatement(L"pstmt_grp_create_grp_child_chain",
                                          prepstmt_props_t(L"DO $$ BEGIN RAISE EXCEPTION 'cached'; END $$"));
    EXPECT_THAT(support::MessageOf([&] { m_pst->pstmt_grp_create_grp_child_chain(m_connection); }),
                testing::HasSubstr(L"cached"));
    // A special operation goes by the same rule: it finds the statement by name and runs what is
    // there, even though the real text was never prepared on this connection.
    m_connection->CreatePreparedStatement(L"pstmt_gsyn_acquire_to_recalc",
                                          prepstmt_props_t(L"DO $$ BEGIN RAISE EXCEPTION 'cached'; END $$"));
    EXPECT_THAT(support::MessageOf([&] { m_pst->pstmt_gsyn_acquire_to_recalc(m_connection); }),
                testing::HasSubstr(L"cached"));
}

TEST_F(Catalogue, TheQueriesReturnTheirRowsAfterTheirOwnLock) {
    m_server.Sql(R"(INSERT INTO "Packages" VALUES (5), (5), (6);
                    INSERT INTO "GSyncs" VALUES (1, 2, 2), (2, 3, 4);
                    INSERT INTO "AdmGroups" VALUES (10, 'a'), (11, 'b'))");
    const RecordsetPtr canRemove = m_pst->pstmt_grp_can_remove_group(m_connection, 3);
    // The column name is part of the result, so a caller can rely on it as well as on the
    // position.
    EXPECT_EQ(canRemove->Fields()->Name(0), L"_alias_col_1");
    EXPECT_EQ(FirstColumn(canRemove), L"1");
    // The function in the schema answers 1 for a positive id and 0 otherwise, so -3 shows that the
    // sign of the argument survives.
    EXPECT_EQ(FirstColumn(m_pst->pstmt_grp_can_remove_group(m_connection, -3)), L"0");

    const RecordsetPtr count = m_pst->pstmt_pkg_get_count_with_lock_by_id(m_connection, 5);
    EXPECT_EQ(count->Fields()->Name(0), L"cnt");
    EXPECT_EQ(FirstColumn(count), L"2");
    // An id without packages gives one row holding 0, not an empty recordset.
    EXPECT_EQ(FirstColumn(m_pst->pstmt_pkg_get_count_with_lock_by_id(m_connection, 9)), L"0");

    // The group with versions 3 and 4 is returned; the one with 2 and 2 needs no work.
    EXPECT_EQ(FirstColumn(m_pst->pstmt_gsyn_acquire_to_recalc(m_connection)), L"2");
    // Once both versions agree in each row nothing is left to return. The result is then a
    // recordset already at its end, not a null pointer, and it still knows its column names.
    m_server.Sql(R"(UPDATE "GSyncs" SET "nRecalcVer" = "nRecalcVerReq")");
    const RecordsetPtr none = m_pst->pstmt_gsyn_acquire_to_recalc(m_connection);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->DbEOF());
    EXPECT_EQ(none->Fields()->Name(0), L"nId");

    // The argument has no influence on this query: 0 and 12345 both give the full list of groups.
    for (const int32_t ignored : {0, 12345})
        EXPECT_EQ(FirstColumn(m_pst->pstmt_zqtst_grp_can_remove_group(m_connection, ignored)), L"10,11");
    EXPECT_EQ(m_connection->IsLocked(), 0);
    const AutoUnlock lock(m_connection);
    // Inside a lock held by the caller the operation still works and returns the count to 1, so it
    // gives up only what it took itself.
    EXPECT_EQ(FirstColumn(m_pst->pstmt_grp_can_remove_group(m_connection, 1)), L"1");
    EXPECT_EQ(m_connection->IsLocked(), 1);
}

TEST_F(Catalogue, TheUpdatesLockForThemselvesAndCommit) {
    m_server.Sql(R"(INSERT INTO "Hosts" VALUES (1, NULL), (2, NULL);
                    INSERT INTO hst_rule_move_ex_src VALUES (1), (2); INSERT INTO hst_rule_move_ex_dst VALUES (3))");
    // 2040-01-01T00:00:00Z lies past the 32-bit count of seconds.
    m_pst->pstmt_hst_tmp_update_last_update(m_connection, {2'208'988'800}, 1);
    // Host 2 has a NULL time, which prints as nothing after the bar, so the condition on the id
    // kept the update to host 1.
    EXPECT_EQ(m_server.Sql(R"(SELECT "nId", "tmLastUpdate" FROM "Hosts" ORDER BY 1)"), "1|2040-01-01 00:00:00\n2|");
    // A time of -1 is stored as NULL. Host 1 loses the value set above and joins host 2, hence the
    // count of 2.
    m_pst->pstmt_hst_tmp_update_last_update(m_connection, {-1}, 1);
    EXPECT_EQ(m_server.Sql(R"(SELECT COUNT(*) FROM "Hosts" WHERE "tmLastUpdate" IS NULL)"), "2");

    m_pst->pstmt_hst_move_rule_ex_cleanup_working_tables(m_connection);
    // Adding both counts checks the two tables at once, since the sum is 0 only if each is empty.
    EXPECT_EQ(m_server.Sql(
                  "SELECT (SELECT COUNT(*) FROM hst_rule_move_ex_src) + (SELECT COUNT(*) FROM hst_rule_move_ex_dst)"),
              "0");
    EXPECT_EQ(m_connection->IsLocked(), 0);

    // The first delete is committed before the second fails; a failure leaves the lock as it was.
    m_server.Sql("INSERT INTO hst_rule_move_ex_src VALUES (1); DROP TABLE hst_rule_move_ex_dst");
    EXPECT_ERROR(ERR_GENERIC, m_pst->pstmt_hst_move_rule_ex_cleanup_working_tables(m_connection));
    EXPECT_EQ(m_connection->IsLocked(), 0);
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM hst_rule_move_ex_src"), "0");
}

TEST_F(Catalogue, CommitsNothingInsideTheConnectionsTransaction) {
    // Without its second table the operation fails after the first delete has run, which is the
    // moment when a commit between the two would show.
    m_server.Sql("INSERT INTO hst_rule_move_ex_src VALUES (1); DROP TABLE hst_rule_move_ex_dst");
    m_connection->TransBegin();
    EXPECT_ERROR(ERR_GENERIC, m_pst->pstmt_hst_move_rule_ex_cleanup_working_tables(m_connection));
    // The remaining 1 is the lock of the open transaction; the failed call has returned its own.
    EXPECT_EQ(m_connection->IsLocked(), 1);
    m_connection->TransRollback();
    // The rollback brings the deleted row back, whereas outside a transaction the same failure
    // leaves the source table empty.
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM hst_rule_move_ex_src"), "1");

    m_connection->TransBegin();
    // This insert goes through the server helper and is therefore committed independently, so the
    // row survives the rollback below and only the update made on m_connection is undone.
    m_server.Sql(R"(INSERT INTO "Hosts" VALUES (1, NULL))");
    m_pst->pstmt_hst_tmp_update_last_update(m_connection, {0}, 1);
    m_connection->TransRollback();
    EXPECT_EQ(m_server.Sql(R"(SELECT COUNT(*) FROM "Hosts" WHERE "tmLastUpdate" IS NULL)"), "1");
}

TEST_F(Catalogue, AHostNameReachesItsTableAsItStands) {
    const AutoUnlock lock(m_connection);
    m_pst->pstmt_hst_create_tmp_hosts_to_multiremove(m_connection);
    // The names carry the characters that would end a quoted literal or a $$ block if they were
    // pasted in unescaped. The last one would then go on to drop a table.
    const std::wstring names[] = {L"O'Brien", L"a$$b", L"ends in \\", L"$$; DROP TABLE \"Hosts\"; --"};
    for (const std::wstring& name : names)
        m_pst->pstmt_hst_add_host_to_remove(m_connection, name);
    const RecordsetPtr rows =
        m_connection->ExecuteQuery(LR"(SELECT "strHostname" FROM "__ttmp_hst_hosts_to_multiremove")");
    std::vector<std::wstring> stored;
    for (; !rows->DbEOF(); rows->MoveNext())
        stored.push_back(rows->Fields()->Item(0)->GetWstring());
    EXPECT_THAT(stored, testing::UnorderedElementsAreArray(names));
    // The name was accepted once above, so this error comes from the repetition.
    EXPECT_ERROR(ERR_GENERIC, m_pst->pstmt_hst_add_host_to_remove(m_connection, L"O'Brien"));
    EXPECT_ERROR(ERR_GENERIC, m_pst->pstmt_hst_add_host_to_remove(m_connection, std::wstring(65, L'x')));
    // The table still answers, so the DROP TABLE inside the fourth name was stored as text and
    // never executed.
    EXPECT_EQ(m_server.Sql(R"(SELECT COUNT(*) FROM "Hosts")"), "0");
}

}  // namespace
}  // namespace ZQDB
