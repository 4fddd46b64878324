/*
 * Checks the statement list and the SQL text built from it for each database, without a server.
 * The list gives each operation a name, a slot, a kind and its tables; the PostgreSQL and MySQL
 * catalogues turn the same entry into text of their own dialect, while the SQL Server one refuses.
 * Some tests compare chosen texts in full, others walk the whole list for rules that must hold
 * throughout. The catalogues are built over a small owner object that stands in for the factory
 * and records the calls forwarded to it.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <set>

#include "server/db/schema_prepared4mysql/catalogue.h"
#include "server/db/schema_prepared4postgres/catalogue.h"
#include "server/db/schema_prepared4sqlsrv/catalogue.h"
#include "std/base/query.h"
#include "tests/support/errors.h"

namespace ZQDBPST {
namespace {

/// An owner that counts what the catalogue passes on.
class Owner final : public ZQSTD::ZQBaseQI {
public:
    // Returns the new count and destroys nothing at 0, since the owner is an ordinary local object
    // or fixture member.
    int32_t AddRef() override { return ++references; }
    int32_t Release() override { return --references; }
    // Refuses each request but remembers the name, which is enough to see that a catalogue passes
    // the query on.
    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        lastQuery = szTypeName;
        *ppObject = nullptr;
        return false;
    }

    // Starts at 1, as if the creator held a reference.
    int32_t references = 1;
    std::string lastQuery;
};

// The opening shared by the PostgreSQL texts: an anonymous block with two variables, the first of
// which receives row counts through GET DIAGNOSTICS. The space after BEGIN matters, because a
// block without a body is just this text followed by END $$.
constexpr const wchar_t* kBlock =
    LR"(DO $$ DECLARE   "__vtmp_nDiagnosticRowCount" BIGINT;   "__vtmp_nFakeVar" BIGINT; BEGIN )";
// The ending of a MySQL table creation. The table defaults to ASCII, so a column for wider text
// has to name its own character set.
constexpr const wchar_t* kMyCharset = L" DEFAULT CHARACTER SET `ascii` COLLATE `ascii_general_ci`;";

// The owner is declared first because the catalogues are built on a reference to it; it is thus
// built before them and destroyed after them.
class Texts : public testing::Test {
protected:
    Owner m_owner;
    ZQDBPST_POSTGRES::CDbSqlPst m_postgres{m_owner};
    ZQDBPST_MYSQL::CDbSqlPst m_mysql{m_owner};
};

TEST(StatementList, HoldsEveryOperationOnceInSlotOrder) {
    const auto statements = Statements();
    // Slots run from 3 to 532 without a gap, which makes 532 - 3 + 1 = 530 entries.
    ASSERT_EQ(statements.size(), 530u);
    EXPECT_EQ(statements.front().slot, 3);
    EXPECT_STREQ(statements.front().name, L"pstmt_nsa_create_tmp_nsa_interval");
    EXPECT_STREQ(StatementOf(StatementId::pstmt_grp_can_remove_group).name, L"pstmt_grp_can_remove_group");
    // Looking up by id has to land on the matching entry in the middle of the list too, not just
    // at its ends.
    EXPECT_EQ(StatementOf(StatementId::pstmt_hst_tmp_update_last_update).slot, 59);
    EXPECT_EQ(StatementOf(StatementId::pstmt_zqtst_grp_can_remove_group).slot, 530);
    EXPECT_EQ(statements.back().slot, 532);
    EXPECT_STREQ(statements.back().name, L"pstmt_hst_drop_tmp_hst_get_groups_ids");
    std::set<std::wstring> names;
    for (const Statement& statement : statements) {
        // The prefix matters because these names are also the keys under which a connection keeps
        // its prepared statements.
        EXPECT_TRUE(std::wstring_view(statement.name).starts_with(L"pstmt_")) << statement.name;
        // insert reports false for a name already in the set, so a duplicate fails here with its
        // name.
        EXPECT_TRUE(names.insert(statement.name).second) << statement.name;
    }
    // The names keep their spellings and case.
    EXPECT_TRUE(names.contains(L"pstmt_vapm_create_patched_vilnerabilities"));
    EXPECT_TRUE(names.contains(L"pstmt_rpt_rpt_cip_plc_postexec"));
}

TEST(StatementList, NamesALayoutForEveryTableThatItCreates) {
    std::set<std::wstring_view> tables;
    for (const Statement& statement : Statements()) {
        // Only these three kinds create tables. The other kinds may name tables that have no
        // layout.
        const bool creates =
            statement.kind == Kind::Create || statement.kind == Kind::CreateTwice || statement.kind == Kind::DropCreate;
        // One entry may name several tables; the callback gets them one at a time.
        ForEachTable(statement.tables, [&](std::wstring_view name) {
            EXPECT_TRUE(name.starts_with(L"__ttmp_")) << statement.name;
            if (creates) {
                // Without a layout there would be no columns from which to write the CREATE TABLE.
                EXPECT_NE(FindTable(name), nullptr) << std::wstring(name);
                tables.insert(name);
            }
        });
    }
    // The set counts a table once even when two statements create it, so 567 is the number of
    // distinct tables and not of creations.
    EXPECT_EQ(tables.size(), 567u);
    EXPECT_EQ(FindTable(L"__ttmp_competitors"), nullptr);  // Only cleaned, never created.
}

TEST_F(Texts, PostgresWritesOneBlockInTheFormsOfEachKind) {
    // Each body is what follows kBlock. A creation drops its table first; some forms drop it
    // twice, and with three tables the drops come first in a row and are then repeated before each
    // CREATE. Statements that change data end with a conditional COMMIT: current_setting(...,
    // true) yields NULL for a missing setting, COALESCE turns that into '1', and so the block
    // commits unless the session has set '0'. A DO block cannot return rows, so a query stores its
    // result in a temporary table instead.
    const std::pair<StatementId, std::wstring> cases[] = {
        {StatementId::pstmt_grp_drop_grp_child_chain, L"DROP TABLE IF EXISTS \"__ttmp_grp_child_chain\"; END $$"},
        {StatementId::pstmt_hst_move_rule_ex_drop_cc2grp, L"END $$"},
        {StatementId::pstmt_hst_create_tmp_hst_task_states,
         LR"(DROP TABLE IF EXISTS "__ttmp_hst_task_states"; CREATE TEMPORARY TABLE IF NOT EXISTS "__ttmp_hst_task_states" )"
         LR"(( "nId" INT GENERATED ALWAYS AS IDENTITY (SEQUENCE NAME __ttmp_hst_task_states_identity_seq START WITH 1 )"
         LR"(MINVALUE 1 INCREMENT BY 1) PRIMARY KEY, "nHostId" BIGINT NOT NULL, "nProduct" INT NOT NULL, "nState" INT )"
         LR"(NOT NULL, "strTask" VARCHAR(64) NOT NULL ); END $$)"},
        {StatementId::pstmt_adsec_cmd_create_tmp_table,
         LR"(DROP TABLE IF EXISTS "__ttmp_adsec_cmd_items_to_update"; DROP TABLE IF EXISTS )"
         LR"("__ttmp_adsec_cmd_items_to_update"; CREATE TEMPORARY TABLE IF NOT EXISTS "__ttmp_adsec_cmd_items_to_update" )"
         LR"(( "wstrHostName" VARCHAR(64) NOT NULL, "wstrProdName" VARCHAR(32) NOT NULL, "wstrProdVer" VARCHAR(32) NOT )"
         LR"(NULL, "binItemId" BYTEA NOT NULL, "wstrItemId" VARCHAR(40) NOT NULL, "nItemStatus" INT DEFAULT 0, )"
         LR"("nHostId" BIGINT ); END $$)"},
        {StatementId::pstmt_bcd_create_tmp_beacon_domain,
         LR"(DROP TABLE IF EXISTS "__ttmp_tmp_beacon_domains"; DROP TABLE IF EXISTS "__ttmp_tmp_merged_domains"; )"
         LR"(DROP TABLE IF EXISTS "__ttmp_tmp_recalc_domains"; DROP TABLE IF EXISTS "__ttmp_tmp_beacon_domains"; )"
         LR"(CREATE TEMPORARY TABLE IF NOT EXISTS "__ttmp_tmp_beacon_domains" ( "nBeacon" BIGINT NOT NULL, "nDomain" )"
         LR"(BIGINT NOT NULL ); DROP TABLE IF EXISTS "__ttmp_tmp_merged_domains"; CREATE TEMPORARY TABLE IF NOT EXISTS )"
         LR"("__ttmp_tmp_merged_domains" ( "nDomainFrom" BIGINT NOT NULL, "nDomainTo" BIGINT NOT NULL ); DROP TABLE IF )"
         LR"(EXISTS "__ttmp_tmp_recalc_domains"; CREATE TEMPORARY TABLE IF NOT EXISTS "__ttmp_tmp_recalc_domains" ( )"
         LR"("nDomainId" BIGINT NOT NULL ); END $$)"},
        {StatementId::pstmt_hst_add_host_to_remove,
         LR"(INSERT INTO "__ttmp_hst_hosts_to_multiremove" ("strHostname") VALUES (?); GET DIAGNOSTICS )"
         LR"("__vtmp_nDiagnosticRowCount" = ROW_COUNT;  IF COALESCE(current_setting('qg_db_session.autocommit', true), )"
         LR"('1') <> '0' THEN COMMIT; END IF; END $$)"},
        {StatementId::pstmt_zqtst_grp_can_remove_group,
         LR"(DROP TABLE IF EXISTS "__ttmp_rs_qgprepstmt_tmp_table"; CREATE TEMPORARY TABLE )"
         LR"("__ttmp_rs_qgprepstmt_tmp_table" AS SELECT * FROM "AdmGroups"; GET DIAGNOSTICS )"
         LR"("__vtmp_nDiagnosticRowCount" = ROW_COUNT;  IF COALESCE(current_setting('qg_db_session.autocommit', true), )"
         LR"('1') <> '0' THEN COMMIT; END IF; END $$)"},
    };
    // The name is printed on failure because the long texts differ in few places.
    for (const auto& [id, body] : cases)
        EXPECT_EQ(m_postgres.Text(id), kBlock + body) << StatementOf(id).name;

    const std::wstring eula = m_postgres.Text(StatementId::pstmt_vapm_create_tmp_eula_data);
    // PostgreSQL creates indexes by separate statements after the table, so the closing bracket of
    // the columns comes before the first CREATE INDEX.
    EXPECT_THAT(eula, testing::HasSubstr(
                          LR"( ); CREATE INDEX "IX_index_1" ON "__ttmp_vapm_eula"("nProductPatchEulaId", "nOrder", )"
                          LR"("nEulaId", "nProductPatchId"); CREATE INDEX "IX_index_2" ON "__ttmp_vapm_eula"()"));
    // The mixed case of this name survives in PostgreSQL only because the identifier is quoted; an
    // unquoted one would be folded to lower case.
    EXPECT_THAT(m_postgres.Text(StatementId::pstmt_rpt_lic_preexec),
                testing::HasSubstr(L"\"__ttmp_rpt_lic_loc_UsedByAdmSrv\""));
}

TEST_F(Texts, MySqlWritesTheQuotedTextsByteForByte) {
    // Spaces count here, including the one before a comma and the one after the last semicolon.
    // Temporary tables are dropped through a stored procedure rather than by DROP TABLE. The
    // engine differs by table, InnoDB for some and MEMORY for others, and the columns for wide
    // text override the ASCII default with ucs2, as `wstrHostName` does while `strId` in
    // `__ttmp_role` does not.
    const std::pair<StatementId, std::wstring> cases[] = {
        {StatementId::pstmt_nsa_create_tmp_nsa_interval,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_tmp_nsa_interval'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_tmp_nsa_interval` ( `nId` INT AUTO_INCREMENT PRIMARY KEY, `nMaskOrLo` BIGINT NOT NULL, "
         L"`nSubnetOrHi` BIGINT NOT NULL, `bIsSubnet` BOOL NOT NULL )ENGINE=InnoDB DEFAULT CHARACTER SET `ascii` "
         L"COLLATE `ascii_general_ci`;"},
        {StatementId::pstmt_rpt_viract_postexec_base,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_rpt_viract'); "
         L"CALL qg_drop_or_clean_temp_table('__ttmp_rpt_viract_types'); "},
        {StatementId::pstmt_pxe_create_acceptable_client_states_tmp_tables,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_pxe_acceptable_client_states'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_pxe_acceptable_client_states'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_pxe_acceptable_client_states` ( `nState` INT )ENGINE=InnoDB DEFAULT CHARACTER SET `ascii` COLLATE "
         L"`ascii_general_ci`;"},
        {StatementId::pstmt_adsec_cmd_create_tmp_table,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_adsec_cmd_items_to_update'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_adsec_cmd_items_to_update'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_adsec_cmd_items_to_update` ( `wstrHostName` VARCHAR(64) UNICODE COLLATE ucs2_unicode_ci NOT NULL, "
         L"`wstrProdName` VARCHAR(32) UNICODE COLLATE ucs2_unicode_ci NOT NULL, `wstrProdVer` VARCHAR(32) UNICODE "
         L"COLLATE ucs2_unicode_ci NOT NULL, `binItemId` BINARY(16) NOT NULL, `wstrItemId` VARCHAR(40) UNICODE COLLATE "
         L"ucs2_unicode_ci NOT NULL, `nItemStatus` INT DEFAULT 0 , `nHostId` BIGINT )ENGINE=InnoDB DEFAULT CHARACTER "
         L"SET `ascii` COLLATE `ascii_general_ci`;"},
        {StatementId::pstmt_acl_create_role_tmp_table,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_role'); CALL qg_drop_or_clean_temp_table('__ttmp_role'); CREATE "
         L"TEMPORARY TABLE IF NOT EXISTS `__ttmp_role` ( `nId` INT PRIMARY KEY, `strId` VARCHAR(40) )ENGINE=MEMORY "
         L"DEFAULT CHARACTER SET `ascii` COLLATE `ascii_general_ci`;"},
        {StatementId::pstmt_bcd_create_tmp_beacon_domain,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_tmp_beacon_domains'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_merged_domains'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_recalc_domains'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_beacon_domains'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_tmp_beacon_domains` ( `nBeacon` BIGINT NOT NULL, `nDomain` BIGINT NOT NULL )ENGINE=MEMORY DEFAULT "
         L"CHARACTER SET `ascii` COLLATE `ascii_general_ci`; CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_merged_domains'); "
         L"CREATE TEMPORARY TABLE IF NOT EXISTS `__ttmp_tmp_merged_domains` ( `nDomainFrom` BIGINT NOT NULL, "
         L"`nDomainTo` "
         L"BIGINT NOT NULL )ENGINE=MEMORY DEFAULT CHARACTER SET `ascii` COLLATE `ascii_general_ci`; CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_recalc_domains'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_tmp_recalc_domains` ( `nDomainId` BIGINT NOT NULL )ENGINE=MEMORY DEFAULT CHARACTER SET `ascii` "
         L"COLLATE `ascii_general_ci`;"},
        {StatementId::pstmt_bcd_drop_tmp_beacon_domain,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_tmp_beacon_domains'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_merged_domains'); CALL "
         L"qg_drop_or_clean_temp_table('__ttmp_tmp_recalc_domains'); "},
        {StatementId::pstmt_drop_cip_items_upd, L""},
        {StatementId::pstmt_hst_move_rule_ex_drop_cc2grp, L""},
        {StatementId::pstmt_hst_drop_licenses_usage_tmp_tables, L""},
        {StatementId::pstmt_zqtst_grp_can_remove_group, L"SELECT * FROM `AdmGroups` ;"},
        {StatementId::pstmt_hst_move_rule_ex_cleanup_working_tables,
         L"DELETE FROM `hst_rule_move_ex_src`; DELETE FROM `hst_rule_move_ex_dst`; "},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(m_mysql.Text(id), text) << StatementOf(id).name;

    // No zero-byte default, keys spaced apart, and the wide empty default.
    EXPECT_THAT(m_mysql.Text(StatementId::pstmt_inv_create_upd_tmp_tables),
                testing::HasSubstr(L"`binInstId` VARBINARY(255) NOT NULL, "));
    // The same column does have a default of one zero byte in PostgreSQL, so the two texts differ
    // on purpose here.
    EXPECT_THAT(m_postgres.Text(StatementId::pstmt_inv_create_upd_tmp_tables),
                testing::HasSubstr(LR"("binInstId" BYTEA DEFAULT '\x00' NOT NULL, )"));
    // MySQL lists its indexes inside the brackets of CREATE TABLE, unlike the separate statements
    // that PostgreSQL gets.
    EXPECT_THAT(m_mysql.Text(StatementId::pstmt_vapm_create_tmp_eula_data),
                testing::HasSubstr(L"`nProductPatchId`) , INDEX (`nProductPatchId`, `nEulaId`"));
    EXPECT_THAT(
        m_mysql.Text(StatementId::pstmt_rpt_create_rpt_host_tmp),
        testing::HasSubstr(L"`strVSrvName` VARCHAR(300) UNICODE COLLATE ucs2_unicode_ci DEFAULT _utf8'' NULL )"));
}

TEST_F(Texts, EveryTextIsOneLineOfPrintableAsciiWithMarkersOnlyWhereBound) {
    // The operations that bind values, with the number of question marks in their text. The update
    // has two, for the time and the host id. An operation missing from this list must have no
    // marker at all, even pstmt_zqtst_grp_can_remove_group, which takes an argument but does not
    // use it.
    const std::pair<StatementId, size_t> marked[] = {
        {StatementId::pstmt_grp_can_remove_group, 1},
        {StatementId::pstmt_pkg_get_count_with_lock_by_id, 1},
        {StatementId::pstmt_hst_add_host_to_remove, 1},
        {StatementId::pstmt_hst_tmp_update_last_update, 2},
    };
    size_t postgresLength = 0;
    size_t mysqlLength = 0;
    for (const Statement& statement : Statements()) {
        // The ids count from 0 in list order, so slot 59 becomes id 56.
        const auto id = static_cast<StatementId>(statement.slot - kFirstSlot);
        const auto* found =
            std::find_if(std::begin(marked), std::end(marked), [&](const auto& entry) { return entry.first == id; });
        const size_t markers = found == std::end(marked) ? 0 : found->second;
        for (const std::wstring& text : {m_postgres.Text(id), m_mysql.Text(id)}) {
            // The range from space to tilde rules out line breaks and tabs as well as letters
            // outside ASCII.
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L' ' && c <= L'~'; }))
                << statement.name;
            // A stray question mark would be taken for a value to bind, and the call would then
            // have the wrong number of arguments.
            EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), L'?')), markers) << statement.name;
        }
        const std::wstring postgres = m_postgres.Text(id);
        // The space before END comes from the body or, where there is none, from the end of
        // kBlock.
        EXPECT_TRUE(postgres.starts_with(kBlock) && postgres.ends_with(L" END $$")) << statement.name;
        const std::wstring mysql = m_mysql.Text(id);
        // Three endings are expected: nothing at all, the semicolon and space after a drop, or the
        // character set clause of a creation. Plain statements keep their own ending, such as the
        // bare semicolon of the query on `AdmGroups`.
        EXPECT_TRUE(mysql.empty() || mysql.ends_with(L"; ") || mysql.ends_with(kMyCharset) ||
                    statement.kind == Kind::Plain)
            << statement.name;
        postgresLength += postgres.size();
        mysqlLength += mysql.size();
    }
    // Guards against a large loss of text that the checks on single statements would let through,
    // for example if many creations came out without their columns.
    EXPECT_GT(postgresLength + mysqlLength, 590'000u);
}

TEST_F(Texts, MySqlNamesTwoFamiliesOfTablesInItsOwnWordsAndNoByteDefault) {
    // In MySQL two groups of tables go by other names: `zqolm` becomes `zqever` and `qmx` becomes
    // `dmx`. The operations keep their names, so pstmt_zqolm_drop_tmp_areas drops
    // `__ttmp_zqever_areas`. For the creations only the beginning is given, up to the bracket that
    // opens the columns.
    const std::pair<StatementId, std::wstring> cases[] = {
        {StatementId::pstmt_zqolm_drop_tmp_areas, L"CALL qg_drop_or_clean_temp_table('__ttmp_zqever_areas'); "},
        {StatementId::pstmt_zqolm_drop_tmp_zqolm_superseding_data,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_zqever_superseding_data'); "},
        {StatementId::pstmt_zqolm_create_autopkg_tmp_tables,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_zqever_autopkg'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_zqever_autopkg` ("},
        {StatementId::pstmt_rpt_qmx_prod_preexec,
         L"CALL qg_drop_or_clean_temp_table('__ttmp_rpt_dmx_prod_types_loc'); CREATE TEMPORARY TABLE IF NOT EXISTS "
         L"`__ttmp_rpt_dmx_prod_types_loc` ("},
    };
    for (const auto& [id, start] : cases) {
        EXPECT_THAT(m_mysql.Text(id), testing::StartsWith(start)) << StatementOf(id).name;
        // PostgreSQL uses the unchanged names. One of the four cases belongs to the `qmx` group,
        // the others to `zqolm`.
        EXPECT_THAT(m_postgres.Text(id), testing::HasSubstr(id == StatementId::pstmt_rpt_qmx_prod_preexec
                                                                ? L"\"__ttmp_rpt_qmx_prod_types_loc\""
                                                                : L"\"__ttmp_zqolm_"));
    }
    EXPECT_THAT(m_mysql.Text(StatementId::pstmt_rpt_qmx_prod_fs_preexec),
                testing::HasSubstr(L"`__ttmp_rpt_dmx_prod_fs_ttl`"));
    EXPECT_THAT(m_mysql.Text(StatementId::pstmt_zqolm_create_tmp_prd_usage),
                testing::HasSubstr(L"`__ttmp_zqever_prd_usage`"));
    for (const Statement& statement : Statements()) {
        const std::wstring text = m_mysql.Text(static_cast<StatementId>(statement.slot - kFirstSlot));
        // The first two words would betray a table that was not renamed, the third a zero-byte
        // default copied over from the PostgreSQL form. The whole list is searched because the
        // renaming has to agree between the statements that create a table and those that drop it.
        for (const wchar_t* word : {L"_qmx_", L"_zqolm_", L"x00"})
            EXPECT_THAT(text, testing::Not(testing::HasSubstr(word))) << statement.name;
    }
}

TEST_F(Texts, ATableCreatedByTwoStatementsHasOneLayout) {
    // Both reports create this table under one name, so both texts must contain the same creation.
    for (const StatementId id : {StatementId::pstmt_rpt_vuln_preexec, StatementId::pstmt_rpt_vapm_preexec}) {
        EXPECT_THAT(m_mysql.Text(id),
                    testing::HasSubstr(L"CREATE TEMPORARY TABLE IF NOT EXISTS `__ttmp_rpt_vuln_loc_severity`"));
    }
    // These two operations agree in their entire text and not just in one table.
    EXPECT_EQ(m_mysql.Text(StatementId::pstmt_rpt_fim_hosts_preexec),
              m_mysql.Text(StatementId::pstmt_rpt_fim_rules_preexec));
}

TEST_F(Texts, ANullConnectionIsRefusedBeforeAnythingRuns) {
    // Each dialect is tried with a different sort of operation, a standard creation and a special
    // query. The null pointer has to be caught before the lock is checked, since that check
    // already uses the connection.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_postgres.pstmt_nsa_create_tmp_nsa_interval(nullptr));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_mysql.pstmt_gsyn_acquire_to_recalc(nullptr));
}

TEST(SqlServerCatalogue, ForwardsToItsFactoryAndRunsNothing) {
    Owner owner;
    ZQDBPST_SQLSRV::CDbSqlPst catalogue(owner);
    // The calls go through the interface, as they do for users of a catalogue, who do not know
    // which database is behind it.
    DbSqlPst& pst = catalogue;
    // The owner starts at 1, so the answers 2 and then 1 show that the catalogue keeps no count of
    // its own: a reference to it is a reference to its owner.
    EXPECT_EQ(pst.AddRef(), 2);
    EXPECT_EQ(pst.Release(), 1);
    void* object = nullptr;
    EXPECT_FALSE(pst.QueryInterface("ZQDB::DbLiterals", &object));
    // The owner saw the request under its unchanged type name, and its refusal was returned to the
    // caller.
    EXPECT_EQ(owner.lastQuery, "ZQDB::DbLiterals");
    // A null connection gives ErrNotImplemented here and not ErrBadParameter, so the operation
    // refuses before it looks at its arguments. That holds for standard and special operations
    // alike.
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, pst.pstmt_nsa_create_tmp_nsa_interval(nullptr));
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, pst.pstmt_grp_can_remove_group(nullptr, 1));
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, pst.pstmt_hst_add_host_to_remove(nullptr, L"host"));
    // There is no text to ask for either, so this catalogue throws where the other two return a
    // string.
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, catalogue.Text(StatementId::pstmt_hst_drop_tmp_hst_get_groups_ids));
}

}  // namespace
}  // namespace ZQDBPST
