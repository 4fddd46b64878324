/*
 * Builds the SQL text of each catalogue statement and runs it as a prepared statement on the
 * caller's connection. Dialect::Text turns a statement's kind and table list into clean and create
 * steps, which the concrete dialect words and joins. An operation checks the dialect and the
 * connection, gets the statement through Prepare, binds any values by position and executes it.
 * Prepared statements are looked up on the connection by name, so an operation builds the text
 * only on a miss.
 */
#include "server/db/schema_prepared/catalogue.h"

#include "std/err/error.h"

namespace ZQDBPST {
namespace {

constexpr ZQDB::prepstmt_parinfo_t kInt{ZQDB::dbvtInt32, 0, ZQDB::kParamInput};
constexpr ZQDB::prepstmt_parinfo_t kHostName{ZQDB::dbvtNVarChar, 256, ZQDB::kParamInput};
constexpr ZQDB::prepstmt_parinfo_t kTime{ZQDB::dbvtDateTime, 0, ZQDB::kParamInput};
constexpr ZQDB::prepstmt_parinfo_t kInt64{ZQDB::dbvtInt64, 0, ZQDB::kParamInput};

/// What the callers of the last-update time pass when there is none.
constexpr int64_t kNoTime = -1;

constexpr ZQDB::prepstmt_parinfo_t kOneInt[] = {kInt};
constexpr ZQDB::prepstmt_parinfo_t kOneHostName[] = {kHostName};
// The order is the binding order: index 0 is the time, index 1 the host id.
constexpr ZQDB::prepstmt_parinfo_t kTimeAndHost[] = {kTime, kInt64};

/// Sets parameter `index` of `statement`, taking the collection anew.
template <class T>
void Bind(ZQDB::DbPreparedStmt& statement, int32_t index, const T& value, ZQDB::dbvalue_type_t type) {
    const ZQSTD::CAutoPtr<ZQDB::DbFields> parameters = statement.GetParameters();
    const ZQSTD::CAutoPtr<ZQDB::DbValue> item = parameters->Item(ZQDB::field_key_t(index));
    item->Create(value, type);
}

}  // namespace

std::wstring QuotedName(std::wstring_view name, wchar_t quote) {
    std::wstring quoted(1, quote);
    quoted.append(name) += quote;
    return quoted;
}

// The separator depends on whether the list is still empty, so a, b with a double quote gives "a",
// "b" and an empty input gives an empty text.
std::wstring QuotedNames(std::wstring_view names, wchar_t quote) {
    std::wstring list;
    ForEachTable(names, [&](std::wstring_view name) {
        list.append(list.empty() ? L"" : L", ").append(QuotedName(name, quote));
    });
    return list;
}

// A new Plain statement needs a member in PlainTexts and a case here; without the case, asking for
// its text raises.
std::wstring PlainTextOf(const PlainTexts& texts, StatementId id) {
    switch (id) {
    case StatementId::pstmt_grp_can_remove_group:
        return texts.canRemoveGroup;
    case StatementId::pstmt_rpt_fill_rpt_prod_loc:
        return texts.fillProductNames;
    case StatementId::pstmt_pkg_get_count_with_lock_by_id:
        return texts.countPackageLocked;
    case StatementId::pstmt_hst_add_host_to_remove:
        return texts.addHostToRemove;
    case StatementId::pstmt_gsyn_acquire_to_recalc:
        return texts.acquireToRecalc;
    case StatementId::pstmt_hst_tmp_update_last_update:
        return texts.updateLastUpdate;
    case StatementId::pstmt_hst_move_rule_ex_cleanup_working_tables:
        return texts.cleanupMoveRules;
    case StatementId::pstmt_zqtst_grp_can_remove_group:
        return texts.allGroups;
    default:
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    }
}

std::wstring Dialect::Text(const Statement& statement) const {
    // Slots start at kFirstSlot, so taking it off gives the id back: slot 3 is id 0, slot 5 is id
    // 2.
    if (statement.kind == Kind::Plain)
        return PlainText(static_cast<StatementId>(statement.slot - kFirstSlot));
    std::vector<Step> steps;
    // Each creation is preceded by a clean, so a table left by an earlier run does not get in the
    // way. The name must have a layout, as FindTable gives null for names that are only cleaned.
    const auto create = [&](std::wstring_view name) {
        const layout::Table* table = FindTable(name);
        ZQSTD_ASSERT(table);
        steps.push_back({Clean(name), false});
        steps.push_back({Create(*table), true});
    };
    const auto clean = [&](std::wstring_view name) { steps.push_back({Clean(name), false}); };
    switch (statement.kind) {
    case Kind::Create:
        ForEachTable(statement.tables, create);
        break;
    case Kind::CreateTwice:
        // Gives clean, clean, create for each table, as `create` brings its own clean.
        ForEachTable(statement.tables, [&](std::wstring_view name) {
            clean(name);
            create(name);
        });
        break;
    // The tables are all cleaned before the first is created; for a, b the steps are clean a,
    // clean b, clean a, create a, clean b, create b.
    case Kind::DropCreate:
        ForEachTable(statement.tables, clean);
        ForEachTable(statement.tables, create);
        break;
    case Kind::Drop:
        ForEachTable(statement.tables, clean);
        break;
    // Empty reaches Join with no steps; Plain has already returned above.
    case Kind::Empty:
    case Kind::Plain:
        break;
    }
    return Join(steps);
}

std::wstring Catalogue::Text(StatementId id) const {
    if (!m_dialect)
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    return m_dialect->Text(StatementOf(id));
}

void Catalogue::CheckCall(ZQDB::DbConnection* pCon) const {
    if (!m_dialect)
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    ZQSTD_CHECK(pCon, pCon);
}

// Takes the line from the caller so that the assertion points at the operation, not at this
// helper.
void Catalogue::AssertLocked(ZQDB::DbConnection& connection, int line) const {
    ZQSTD_AssertThrow(connection.IsLocked() != 0, "pCon->IsLocked()", m_sourceFile, line);
}

ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt> Catalogue::Prepare(ZQDB::DbConnection& connection, StatementId id,
                                                         std::span<const ZQDB::prepstmt_parinfo_t> parameters) const {
    const Statement& statement = StatementOf(id);
    // A statement found by name is returned as it is and `parameters` is then ignored, so each
    // call for one id must pass the same list.
    if (auto prepared = connection.GetPreparedStatement(statement.name))
        return prepared;
    const ZQDB::prepstmt_props_t props(m_dialect->Text(statement), parameters);
    return connection.CreatePreparedStatement(statement.name, props);
}

void Catalogue::RunLocked(ZQDB::DbConnection* pCon, StatementId id) const {
    CheckCall(pCon);
    AssertLocked(*pCon, __LINE__);
    Prepare(*pCon, id)->ExecuteNoRs();
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> Catalogue::pstmt_grp_can_remove_group(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon,
                                                                         int32_t nGroupId) {
    CheckCall(pCon);
    // Unlike RunLocked, this does not assert a lock of the caller's; the guard lives until the
    // return, so it spans preparing, binding and executing.
    const ZQDB::AutoUnlock lock(pCon);
    const auto statement = Prepare(*pCon, StatementId::pstmt_grp_can_remove_group, kOneInt);
    Bind(*statement, 0, nGroupId, ZQDB::dbvtInt32);
    return statement->Execute(ZQDB::kRsDefault);
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> Catalogue::pstmt_pkg_get_count_with_lock_by_id(
    ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon, int32_t nPackageId) {
    CheckCall(pCon);
    const ZQDB::AutoUnlock lock(pCon);
    const auto statement = Prepare(*pCon, StatementId::pstmt_pkg_get_count_with_lock_by_id, kOneInt);
    Bind(*statement, 0, nPackageId, ZQDB::dbvtInt32);
    return statement->Execute(ZQDB::kRsDefault);
}

void Catalogue::pstmt_hst_add_host_to_remove(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon,
                                             const std::wstring& wstrHostName) {
    CheckCall(pCon);
    // The value is bound on a statement shared through the connection, so the caller must hold the
    // lock across binding and running.
    AssertLocked(*pCon, __LINE__);
    const auto statement = Prepare(*pCon, StatementId::pstmt_hst_add_host_to_remove, kOneHostName);
    Bind(*statement, 0, wstrHostName, ZQDB::dbvtNVarChar);
    statement->ExecuteNoRs();
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> Catalogue::pstmt_gsyn_acquire_to_recalc(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon) {
    CheckCall(pCon);
    const ZQDB::AutoUnlock lock(pCon);
    return Prepare(*pCon, StatementId::pstmt_gsyn_acquire_to_recalc)->Execute(ZQDB::kRsDefault);
}

void Catalogue::pstmt_hst_tmp_update_last_update(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon,
                                                 ZQSTD::precise_time_t tmLastUpdate, int64_t nHostId) {
    CheckCall(pCon);
    const ZQDB::AutoUnlock lock(pCon);
    const auto statement = Prepare(*pCon, StatementId::pstmt_hst_tmp_update_last_update, kTimeAndHost);
    // A time of -1 seconds means none. The statement may still carry the time of an earlier call,
    // so parameter 0 is cleared rather than skipped.
    if (tmLastUpdate.seconds == kNoTime)
        statement->GetParameters()->Item(ZQDB::field_key_t(0))->Clear();
    else
        Bind(*statement, 0, tmLastUpdate, ZQDB::dbvtDateTime);
    Bind(*statement, 1, nHostId, ZQDB::dbvtInt64);
    statement->ExecuteNoRs();
}

void Catalogue::pstmt_hst_move_rule_ex_cleanup_working_tables(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon) {
    CheckCall(pCon);
    const ZQDB::AutoUnlock lock(pCon);
    Prepare(*pCon, StatementId::pstmt_hst_move_rule_ex_cleanup_working_tables)->ExecuteNoRs();
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> Catalogue::pstmt_zqtst_grp_can_remove_group(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon,
                                                                               int32_t nGroupId) {
    CheckCall(pCon);
    const ZQDB::AutoUnlock lock(pCon);
    const auto statement = Prepare(*pCon, StatementId::pstmt_zqtst_grp_can_remove_group, kOneInt);
    // The text has no marker: the value is bound and never sent.
    Bind(*statement, 0, nGroupId, ZQDB::dbvtInt32);
    return statement->Execute(ZQDB::kRsDefault);
}

}  // namespace ZQDBPST
