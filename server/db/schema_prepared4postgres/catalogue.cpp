/*
 * Builds the PostgreSQL texts of the catalogue's statements. Fixed statements stand ready in
 * kPlainTexts, while PostgresDialect turns table layouts into DDL and joins steps into one text.
 * Both routes end in the same DO block, opened and closed by ZQDBPST_BEGIN and ZQDBPST_END. The
 * constructor gives the base catalogue a pointer to a single dialect object that has no state of
 * its own.
 */
#include "server/db/schema_prepared4postgres/catalogue.h"

#include "std/err/error.h"

namespace ZQDBPST_POSTGRES {
namespace {

using namespace ZQDBPST::layout;
using ZQDBPST::StatementId;

// The dollar quotes let the body hold texts such as 'Packages' without doubling their quotes, so
// the body itself must not contain $$. ZQDBPST_DIAGNOSTICS writes to the row count declared here
// and thus works only inside this block.
#define ZQDBPST_BEGIN R"(DO $$ DECLARE   "__vtmp_nDiagnosticRowCount" BIGINT;   "__vtmp_nFakeVar" BIGINT; BEGIN )"
#define ZQDBPST_END "END $$"
// The empty wide literal makes the whole text wide, because adjacent literals without a prefix
// take on its prefix.
#define ZQDBPST_BLOCK(body) L"" ZQDBPST_BEGIN body ZQDBPST_END

// Counts the rows of the statement before it, and commits unless the connection has a transaction open.
#define ZQDBPST_DIAGNOSTICS                                          \
    R"(GET DIAGNOSTICS "__vtmp_nDiagnosticRowCount" = ROW_COUNT;  )" \
    R"(IF COALESCE(current_setting('qg_db_session.autocommit', true), '1') <> '0' THEN COMMIT; END IF; )"
// A SELECT must follow directly, since its rows fill the table. Without the DROP, a table left in
// the session by an earlier statement would make CREATE fail. A COMMIT keeps the rows of a
// temporary table by default, so they outlast the block.
#define ZQDBPST_RESULT_TABLE \
    R"(DROP TABLE IF EXISTS "__ttmp_rs_qgprepstmt_tmp_table"; CREATE TEMPORARY TABLE "__ttmp_rs_qgprepstmt_tmp_table" AS )"

// In countPackageLocked the CALL and the count come before the first COMMIT and so share a
// transaction. In cleanupMoveRules each DELETE has its own diagnostics: with no transaction open,
// the first table stays emptied even if the second DELETE fails.
constexpr ZQDBPST::PlainTexts kPlainTexts{
    .canRemoveGroup = ZQDBPST_BLOCK(ZQDBPST_RESULT_TABLE
                                    R"(SELECT "grp_can_remove_group"(?) AS "_alias_col_1"; )" ZQDBPST_DIAGNOSTICS),
    .fillProductNames = ZQDBPST_BLOCK(
        R"(INSERT INTO "__ttmp_rpt_prod_loc" ("nId", "wstrProductName", "wstrProductVersion") )"
        R"(SELECT "hst_products"."nId", "__ttmp_rpt_prod_loc_tmp"."wstrProductNameLoc", )"
        R"("__ttmp_rpt_prod_loc_tmp"."wstrProductVersionLoc" FROM "hst_products", "__ttmp_rpt_prod_loc_tmp" )"
        R"(WHERE "__ttmp_rpt_prod_loc_tmp"."wstrProductName" = "hst_products"."wstrProductName" )"
        R"(AND "__ttmp_rpt_prod_loc_tmp"."wstrProductVersion" = "hst_products"."wstrProductVersion"; )" ZQDBPST_DIAGNOSTICS),
    .countPackageLocked =
        ZQDBPST_BLOCK(R"(CALL "qg_lock_table_x"('Packages', NULL); )" ZQDBPST_RESULT_TABLE
                      R"(SELECT COUNT(*) AS "cnt" FROM "Packages" WHERE "package_id" = ?; )" ZQDBPST_DIAGNOSTICS),
    .addHostToRemove = ZQDBPST_BLOCK(
        R"(INSERT INTO "__ttmp_hst_hosts_to_multiremove" ("strHostname") VALUES (?); )" ZQDBPST_DIAGNOSTICS),
    .acquireToRecalc = ZQDBPST_BLOCK(
        ZQDBPST_RESULT_TABLE
        R"(SELECT "nId" FROM "GSyncs" WHERE "nRecalcVer" <> "nRecalcVerReq" LIMIT 1; )" ZQDBPST_DIAGNOSTICS),
    .updateLastUpdate = ZQDBPST_BLOCK(R"(UPDATE "Hosts" SET "tmLastUpdate" = ? WHERE "nId" = ?; )" ZQDBPST_DIAGNOSTICS),
    .cleanupMoveRules = ZQDBPST_BLOCK(R"(DELETE FROM "hst_rule_move_ex_src"; )" ZQDBPST_DIAGNOSTICS
                                      R"(DELETE FROM "hst_rule_move_ex_dst"; )" ZQDBPST_DIAGNOSTICS),
    .allGroups = ZQDBPST_BLOCK(ZQDBPST_RESULT_TABLE R"(SELECT * FROM "AdmGroups"; )" ZQDBPST_DIAGNOSTICS),
};

std::wstring Quoted(std::wstring_view name) {
    return ZQDBPST::QuotedName(name, L'"');
}

std::wstring QuotedList(std::wstring_view names) {
    return ZQDBPST::QuotedNames(names, L'"');
}

// Identity gives a bare INT, to which ColumnText adds the rest. The size matters only for VarChar
// and Char: a VarChar of size 64 becomes VARCHAR(64).
std::wstring TypeName(const ColumnType& type) {
    switch (type.sql) {
    case Sql::Identity:
    case Sql::Int:
        return L"INT";
    case Sql::BigInt:
        return L"BIGINT";
    case Sql::Flag:
        return L"SMALLINT";
    case Sql::Time:
        return L"TIMESTAMP(3)";
    case Sql::VarChar:
        return L"VARCHAR(" + std::to_wstring(type.size) + L")";
    case Sql::Char:
        return L"CHAR(" + std::to_wstring(type.size) + L")";
    case Sql::Text:
        return L"TEXT";
    case Sql::Bytes:
        return L"BYTEA";
    }
    ZQSTD_THROW(ZQSTD::ErrOutOfRange);
}

std::wstring ColumnText(const Table& table, const Column& column) {
    std::wstring text = Quoted(column.name) + L' ' + TypeName(column.type);
    // The clause already makes the column the primary key, so a table with an Identity column must
    // not list a PrimaryKey key too: PostgreSQL accepts one per table.
    if (column.type.sql == Sql::Identity) {
        text.append(L" GENERATED ALWAYS AS IDENTITY (SEQUENCE NAME ")
            .append(table.name)
            .append(L"_identity_seq START WITH 1 MINVALUE 1 INCREMENT BY 1) PRIMARY KEY");
    }
    if (!column.clauses.empty())
        text.append(L" ").append(column.clauses);
    return text;
}

class PostgresDialect final : public ZQDBPST::Dialect {
    std::wstring Clean(std::wstring_view table) const override {
        return L"DROP TABLE IF EXISTS " + Quoted(table) + L';';
    }

    std::wstring Create(const Table& table) const override {
        std::wstring elements;
        const auto add = [&](const std::wstring& element) {
            elements.append(elements.empty() ? L"" : L", ").append(element);
        };
        for (const Column& column : table.columns)
            add(ColumnText(table, column));
        // PostgreSQL has no index clause inside CREATE TABLE, so indexes are gathered as
        // statements of their own and put after the table, while primary and unique keys join the
        // column list. CREATE INDEX lacks IF NOT EXISTS here, so the table must be dropped with
        // Clean's text first, which removes its indexes too.
        std::wstring indexes;
        for (const Key& key : table.keys) {
            if (key.kind == KeyKind::Index) {
                indexes.append(L" CREATE INDEX ")
                    .append(Quoted(key.name))
                    .append(L" ON ")
                    .append(Quoted(table.name))
                    .append(L"(" + QuotedList(key.columns) + L");");
            } else {
                add((key.kind == KeyKind::PrimaryKey ? L"PRIMARY KEY (" : L"UNIQUE (") + QuotedList(key.columns) +
                    L")");
            }
        }
        return L"CREATE TEMPORARY TABLE IF NOT EXISTS " + Quoted(table.name) + L" ( " + elements + L" );" + indexes;
    }

    // Only spaces are put between the steps, so each step must bring its own closing semicolon, as
    // the texts of Clean and Create do.
    std::wstring Join(const std::vector<Step>& steps) const override {
        std::wstring text = L"" ZQDBPST_BEGIN;
        for (const Step& step : steps)
            text.append(step.text).append(L" ");
        return text + L"" ZQDBPST_END;
    }

    std::wstring PlainText(StatementId id) const override { return ZQDBPST::PlainTextOf(kPlainTexts, id); }
};

const PostgresDialect kDialect;

}  // namespace

CDbSqlPst::CDbSqlPst(ZQSTD::ZQBaseQI& owner) : Catalogue(owner, &kDialect, "server/db/schema_prepared4postgres") {}

}  // namespace ZQDBPST_POSTGRES
