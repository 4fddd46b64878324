/*
 * Runs the catalogue of prepared operations against a shared MariaDB server. The fixture makes the
 * permanent tables, functions and procedures that the statements name, opens a storage with a
 * single connection and takes the catalogue from that connection. The tests then call operations
 * through the catalogue and read the effects back, either over the same connection, which alone
 * can see its temporary tables, or through the server helper for permanent tables. Standard
 * operations need a connection that the caller has locked, while the special ones lock for
 * themselves.
 */
#include <gmock/gmock.h>

#include "server/db/connection_data.h"
#include "server/db/schema_prepared/statements.h"
#include "server/db/sql_pst.h"
#include "server/db/storage_impl.h"
#include "std/base/query.h"
#include "std/par/access.h"
#include "tests/server/db/records.h"
#include "tests/server/db/schema_prepared/operations.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/mariadb_server.h"

namespace ZQDB {
namespace {

using ZQDBPST::DbSqlPst;
using ConnectionPtr = ZQSTD::CAutoPtr<DbConnection>;
using RecordsetPtr = ZQSTD::CAutoPtr<DbRecordset>;

// The database objects that the texts name, as the administration server's database would have them. The table lock
// is a named lock here, since a procedure may not lock tables.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS `Packages` (`package_id` INT);
CREATE TABLE IF NOT EXISTS `GSyncs` (`nId` INT, `nRecalcVer` INT, `nRecalcVerReq` INT);
CREATE TABLE IF NOT EXISTS `Hosts` (`nId` BIGINT PRIMARY KEY, `tmLastUpdate` DATETIME(3));
CREATE TABLE IF NOT EXISTS `AdmGroups` (`nId` INT, `wstrName` TEXT);
CREATE TABLE IF NOT EXISTS `hst_rule_move_ex_src` (`n` INT);
CREATE TABLE IF NOT EXISTS `hst_rule_move_ex_dst` (`n` INT);
CREATE TABLE IF NOT EXISTS `hst_products` (`nId` INT, `wstrProductName` VARCHAR(32), `wstrProductVersion` VARCHAR(32))
    DEFAULT CHARACTER SET ucs2 COLLATE ucs2_unicode_ci;
CREATE OR REPLACE FUNCTION grp_can_remove_group(n INT) RETURNS INT DETERMINISTIC RETURN IF(n > 0, 1, 0);
CREATE OR REPLACE PROCEDURE qg_lock_table_x(name VARCHAR(64)) DO GET_LOCK(CONCAT('qg_lock_', name), 10);
DELIMITER //
CREATE OR REPLACE PROCEDURE qg_drop_or_clean_temp_table(name VARCHAR(128))
BEGIN
    SET @qg_drop = CONCAT('DROP TEMPORARY TABLE IF EXISTS `', REPLACE(name, '`', '``'), '`');
    PREPARE qg_drop FROM @qg_drop;
    EXECUTE qg_drop;
    DEALLOCATE PREPARE qg_drop;
END //
DELIMITER ;
TRUNCATE `Packages`; TRUNCATE `GSyncs`; TRUNCATE `Hosts`; TRUNCATE `AdmGroups`; TRUNCATE `hst_rule_move_ex_src`;
TRUNCATE `hst_rule_move_ex_dst`; TRUNCATE `hst_products`;
)";

// Holds one connection and its catalogue for a test. The server is shared between tests, so
// whatever a test leaves in the permanent tables has to be cleared before the next one starts.
class MySqlCatalogue : public testing::Test {
protected:
    void SetUp() override {
        // The schema can be applied repeatedly: tables are created only if missing, routines are
        // replaced, and the truncations at its end remove rows of an earlier test.
        m_server.Sql(kSchema);
        m_storage->Create(m_server.ConnectionData());
        m_storage->AcquireDbConnection(kCategoryOrdinary, m_connection.Out(), kNoTimeout);
        m_pst = ZQSTD::QueryAs<DbLiterals>(m_connection)->GetSqlPst();
    }

    void TearDown() override {
        // The catalogue and the connection both come from the storage, so they are let go before
        // the storage is destroyed.
        m_pst.Release();
        m_connection.Release();
        m_storage->Destroy();
    }

    void RunAll() { catalogue_test::EveryOperation(*m_pst, m_connection).Run(); }

    int64_t Number(const std::wstring& query) const {
        return m_connection->ExecuteQuery(query)->Fields()->Item(0)->GetLongLong();
    }

    support::MariaDbServer& m_server = support::MariaDbServer::Shared();
    support::FreshProfile m_profile;
    // Members are built from top to bottom and destroyed in reverse: the parameter module starts
    // before the database module, and both outlast the storage declared after them.
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQSTD::ModuleScope m_db{ZQDB_Init, ZQDB_Deinit};
    ZQSTD::CAutoPtr<DbConnStorageImpl> m_storage = ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
    ConnectionPtr m_connection;
    ZQSTD::CAutoPtr<DbSqlPst> m_pst;
};

TEST_F(MySqlCatalogue, RunsEveryOperationInSlotOrderTwiceAlsoInATransaction) {
    {
        // Holds the connection's lock for this scope, as the standard operations demand. The
        // transaction further down needs no such guard, because an open transaction holds the lock
        // itself.
        const AutoUnlock lock(m_connection);
        RunAll();
        RunAll();
    }
    m_connection->TransBegin();
    RunAll();
    // Host 99 is written before the last run so that a commit by any operation in that run would
    // make the row outlive the rollback. Creating and dropping temporary tables does not commit
    // implicitly in MySQL, which is what lets these operations take part in a transaction.
    m_connection->ExecuteCommand(L"INSERT INTO `Hosts` VALUES (99, NULL)");
    RunAll();
    m_connection->TransRollback();
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM `Hosts` WHERE `nId` = 99"), "0");
}

TEST_F(MySqlCatalogue, ACreationStartsEmptyAndAnEmptyTextLeavesTheTables) {
    const AutoUnlock lock(m_connection);
    m_pst->pstmt_nsa_create_tmp_nsa_interval(m_connection);
    const std::wstring insert =
        L"INSERT INTO `__ttmp_tmp_nsa_interval` (`nMaskOrLo`, `nSubnetOrHi`, `bIsSubnet`) VALUES (1, 2, 0)";
    m_connection->ExecuteCommand(insert);
    m_connection->ExecuteCommand(insert);
    // The second creation drops the table with its two rows and makes it anew, so the count is 0
    // and AUTO_INCREMENT starts over: the next row gets `nId` 1, not 3.
    m_pst->pstmt_nsa_create_tmp_nsa_interval(m_connection);
    EXPECT_EQ(Number(L"SELECT COUNT(*) FROM `__ttmp_tmp_nsa_interval`"), 0);
    m_connection->ExecuteCommand(insert);
    EXPECT_EQ(Number(L"SELECT `nId` FROM `__ttmp_tmp_nsa_interval`"), 1);

    m_pst->pstmt_hst_create_licenses_usage_tmp_tables(m_connection);
    m_connection->ExecuteCommand(L"INSERT INTO `__ttmp_licenses_usage_act_res` VALUES (1, 2)");
    // On MySQL this drop leaves the temporary table in place, so the row is still counted
    // afterwards.
    m_pst->pstmt_hst_drop_licenses_usage_tmp_tables(m_connection);
    EXPECT_EQ(Number(L"SELECT COUNT(*) FROM `__ttmp_licenses_usage_act_res`"), 1);
}

TEST_F(MySqlCatalogue, AnUnlockedConnectionRunsNoStandardOperation) {
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, m_pst->pstmt_nsa_create_tmp_nsa_interval(m_connection));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, m_pst->pstmt_hst_add_host_to_remove(m_connection, L"host"));
    const AutoUnlock lock(m_connection);
    // The refusal came before anything was prepared, so the connection keeps no statement under
    // that name.
    EXPECT_FALSE(m_connection->GetPreparedStatement(L"pstmt_nsa_create_tmp_nsa_interval"));
}

TEST_F(MySqlCatalogue, TheSpecialOperationsWorkOnSeededRows) {
    m_server.Sql(R"(INSERT INTO `Packages` VALUES (5), (5), (6);
                    INSERT INTO `GSyncs` VALUES (1, 2, 2), (2, 3, 4);
                    INSERT INTO `AdmGroups` VALUES (10, 'a'), (11, 'b');
                    INSERT INTO `Hosts` VALUES (1, NULL), (2, NULL);
                    INSERT INTO `hst_rule_move_ex_src` VALUES (1); INSERT INTO `hst_rule_move_ex_dst` VALUES (2);
                    INSERT INTO `hst_products` VALUES (3, 'prod', '1.0');)");
    EXPECT_EQ(FirstColumn(m_pst->pstmt_grp_can_remove_group(m_connection, 3)), L"1");
    const RecordsetPtr count = m_pst->pstmt_pkg_get_count_with_lock_by_id(m_connection, 5);
    EXPECT_EQ(FirstColumn(count), L"2");
    // Only the second row has differing versions, 3 against a requested 4; the first has 2 and 2
    // and is passed over.
    EXPECT_EQ(FirstColumn(m_pst->pstmt_gsyn_acquire_to_recalc(m_connection)), L"2");
    EXPECT_EQ(FirstColumn(m_pst->pstmt_zqtst_grp_can_remove_group(m_connection, 0)), L"10,11");
    // 2'208'988'800 seconds after 1970 is the start of 2040 in UTC, beyond the 2'147'483'647 that
    // a signed 32-bit count can hold.
    m_pst->pstmt_hst_tmp_update_last_update(m_connection, {2'208'988'800}, 1);
    EXPECT_EQ(m_server.Sql("SELECT `tmLastUpdate` FROM `Hosts` WHERE `nId` = 1"), "2040-01-01 00:00:00.000");
    m_pst->pstmt_hst_move_rule_ex_cleanup_working_tables(m_connection);
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM `hst_rule_move_ex_src`"), "0");
    EXPECT_EQ(m_server.Sql("SELECT COUNT(*) FROM `hst_rule_move_ex_dst`"), "0");
    // Each special operation above gave back the lock that it took for itself.
    EXPECT_EQ(m_connection->IsLocked(), 0);

    const AutoUnlock lock(m_connection);
    m_pst->pstmt_rpt_create_rpt_prod_loc_tmp(m_connection);
    m_connection->ExecuteCommand(
        L"INSERT INTO `__ttmp_rpt_prod_loc_tmp` VALUES ('prod', '1.0', 'Produkt \u00E9', 'Eins')");
    // The filled table pairs the translated name with the id of the matching product, here 3 for
    // 'prod' version '1.0'. The accented letter shows that text outside ASCII survives both steps.
    m_pst->pstmt_rpt_fill_rpt_prod_loc(m_connection);
    EXPECT_EQ(m_connection->ExecuteQuery(L"SELECT `wstrProductName` FROM `__ttmp_rpt_prod_loc` WHERE `nId` = 3")
                  ->Fields()
                  ->Item(0)
                  ->GetWstring(),
              L"Produkt \u00E9");

    m_pst->pstmt_hst_create_tmp_hosts_to_multiremove(m_connection);
    // Each name holds something that could break a statement built by plain pasting: a quote, a
    // pair of dollar signs, and a final backslash, which MySQL would read as escaping the closing
    // quote.
    const std::wstring names[] = {L"O'Brien", L"a$$b", L"ends in \\"};
    for (const std::wstring& name : names)
        m_pst->pstmt_hst_add_host_to_remove(m_connection, name);
    const RecordsetPtr rows =
        m_connection->ExecuteQuery(L"SELECT `strHostname` FROM `__ttmp_hst_hosts_to_multiremove`");
    std::vector<std::wstring> stored;
    for (; !rows->DbEOF(); rows->MoveNext())
        stored.push_back(rows->Fields()->Item(0)->GetWstring());
    // The query has no ORDER BY, so the order of the rows is not fixed.
    EXPECT_THAT(stored, testing::UnorderedElementsAreArray(names));
}

}  // namespace
}  // namespace ZQDB
