/*
 * Runs statements on PostgreSQL with the parameter values written into the SQL as literals, so the
 * server gets a finished text each time. A text and a procedure both leave their rows in tables,
 * which are then selected over the same connection and dropped by a scope guard. By then the rows
 * are already in the PGresult, so the recordset can outlive its table.
 */
#include "server/db/postgres/statement.h"

#include <cmath>

#include "server/db/backend/quoting.h"
#include "server/db/backend/recordset.h"
#include "server/db/postgres/literals.h"
#include "server/db/postgres/module.h"
#include "server/db/postgres/name_list.h"
#include "std/base/scope_exit.h"

namespace ZQDBPOSTGRES {
namespace {

constexpr const wchar_t* kResultTable = L"__ttmp_rs_qgprepstmt_tmp_table";

std::wstring SelectAll(const std::wstring& table) {
    return L"SELECT * FROM " + QuoteIdentifier(table) + L';';
}

}  // namespace

DbPostgresPreparedStmtEmuImpl::DbPostgresPreparedStmtEmuImpl(PostgresConnection& connection, const wchar_t* szwName,
                                                             const ZQDB::prepstmt_props_t& props)
    : EmulatedStatement(g_backend, szwName, props), m_connection(connection) {}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbPostgresPreparedStmtEmuImpl::ExecuteTextI(int32_t nRsType) try {
    const bool wantsRows = nRsType != ZQDB::dbic_rs_no;
    // Set up before the query runs, so the table also goes when the query or the select throws. IF
    // EXISTS covers a text that failed before creating it.
    const ZQSTD::ScopeExit cleanUp([&] {
        if (wantsRows)
            DropTable(kResultTable, 1);
    });
    m_connection.ExecuteQuery(TextWithParameters(HasBackslashEscapes(m_connection)), ZQDB::dbic_rs_no);
    if (!wantsRows)
        return nullptr;
    const std::wstring select = SelectAll(kResultTable);
    PgResult rows = m_connection.ExecuteLowLevel(select);
    return CreateRecordset(select, std::move(rows), m_connection.Charset());
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbPostgresPreparedStmtEmuImpl::ExecuteProcI(int32_t nRsType) try {
    const std::wstring call = CallText();
    const ZQSTD::CAutoPtr<ZQDB::DbFields> outputs = m_connection.ExecuteQuery(call, ZQDB::kRsDefault)->Fields();
    // CallText puts the list argument last, so its column follows the outputs: with two outputs,
    // they are columns 0 and 1 and the list is column 2.
    const std::vector<std::wstring> tables = ParseArrayNames(outputs->Item(OutputCount())->GetWstring());
    const ZQSTD::ScopeExit cleanUp([&] {
        for (const std::wstring& table : tables)
            DropTable(table, 2);
    });
    // Comes before the early return, so output parameters are read even when no recordset is
    // wanted.
    ReadOutputs(*outputs);
    if (nRsType == ZQDB::dbic_rs_no)
        return nullptr;

    ZQDB::ResultList results;
    for (const std::wstring& table : tables) {
        PgResult rows = m_connection.ExecuteLowLevel(SelectAll(table));
        results.push_back(WrapResult(std::move(rows), m_connection.Charset()));
    }
    return ZQDB::CreateRecordset(g_backend, call, std::move(results));
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

std::wstring DbPostgresPreparedStmtEmuImpl::TextLiteral(const std::wstring& text, ZQDB::dbvalue_type_t /*type*/) const {
    return QuoteString(text);
}

std::wstring DbPostgresPreparedStmtEmuImpl::BytesLiteral(std::span<const std::byte> bytes) const {
    return ByteaLiteral(bytes.data(), bytes.size());
}

std::wstring DbPostgresPreparedStmtEmuImpl::NonFiniteLiteral(double value) const {
    // NaN is tested first because NaN < 0 is false and would come out as 'Infinity'.
    if (std::isnan(value))
        return L"'NaN'";
    return value < 0 ? L"'-Infinity'" : L"'Infinity'";
}

std::wstring DbPostgresPreparedStmtEmuImpl::CallText() const {
    std::wstring call = L"CALL " + QuoteIdentifier(m_stmtDesc.m_wstrText) + L'(';
    for (size_t index = 0; index < m_stmtDesc.m_vecParameters.size(); ++index) {
        const ZQDB::prepstmt_parinfo_t& parameter = m_stmtDesc.m_vecParameters[index];
        if (ZQDB::IsOutput(parameter))
            call += ZQDB::kNullLiteral;
        else if (parameter.m_nType == ZQDB::dbvtBool)
            call += L"CAST( " + ParameterLiteral(index) + L" AS SMALLINT)";
        else
            call += ParameterLiteral(index);
        call += L", ";
    }
    // Each parameter has left a trailing comma, and this NULL completes the list as the argument
    // for the table names: one input with the literal 5 gives (5, NULL); and no parameters give
    // (NULL);.
    return call + L"NULL);";
}

// Runs from scope guards, possibly while an exception is unwinding, so nothing may escape: it
// would end the process.
void DbPostgresPreparedStmtEmuImpl::DropTable(const std::wstring& name, int errorLevel) noexcept try {
    m_connection.ExecuteLowLevel(L"DROP TABLE IF EXISTS " + QuoteIdentifier(name) + L';');
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule, {5, errorLevel});
}

}  // namespace ZQDBPOSTGRES
