#include "server/db/mysql/statement.h"

#include <cmath>

#include "server/db/backend/quoting.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/literals.h"
#include "server/db/mysql/module.h"

namespace ZQDBMYSQL {
namespace {

std::wstring Variable(size_t index) {
    return L"@arg" + std::to_wstring(index);
}

/// A name with dots names a procedure of another database.
std::wstring QuoteProcedure(const std::wstring& name) {
    if (name.starts_with(L'`'))
        return QuoteIdentifier(name);
    std::wstring quoted;
    for (size_t start = 0;;) {
        const size_t dot = name.find(L'.', start);
        quoted += QuoteIdentifier(std::wstring_view(name).substr(start, dot - start));
        if (dot == std::wstring::npos)
            return quoted;
        quoted += L'.';
        start = dot + 1;
    }
}

}  // namespace

DbMySqlPreparedStmtEmuImpl::DbMySqlPreparedStmtEmuImpl(MySqlConnection& connection, const wchar_t* szwName,
                                                       const ZQDB::prepstmt_props_t& props)
    : EmulatedStatement(g_backend, szwName, props), m_connection(connection) {}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbMySqlPreparedStmtEmuImpl::ExecuteTextI(int32_t nRsType) try {
    return m_connection.ExecuteQueryI(TextWithParameters(HasBackslashEscapes(m_connection)), nRsType);
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbMySqlPreparedStmtEmuImpl::ExecuteProcI(int32_t nRsType) try {
    const int32_t outputs = OutputCount();
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> pOutputs;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> records =
        m_connection.ExecuteQueryI(CallText(), ZQDB::kRsDefault + 1, outputs != 0 ? &pOutputs : nullptr, outputs);
    if (outputs != 0) {
        ZQSTD_ASSERT(pOutputs);
        ReadOutputs(*pOutputs->Fields());
    }
    return nRsType == ZQDB::dbic_rs_no ? nullptr : records;
} catch (...) {
    ZQDB_TRACE_AND_RETHROW(g_backend);
}

std::wstring DbMySqlPreparedStmtEmuImpl::TextLiteral(const std::wstring& text, ZQDB::dbvalue_type_t type) const {
    const bool hasUtf8mb4 = ServerVersion(m_connection.GetConnection()) >= kFirstServerWithUtf8mb4;
    return QuoteString(text, type == ZQDB::dbvtNChar || type == ZQDB::dbvtNVarChar, hasUtf8mb4);
}

std::wstring DbMySqlPreparedStmtEmuImpl::BytesLiteral(std::span<const std::byte> bytes) const {
    return bytes.empty() ? L"''" : L"0x" + ZQSTD::Bin2HexW(bytes.data(), bytes.size());
}

std::wstring DbMySqlPreparedStmtEmuImpl::NonFiniteLiteral(double value) const {
    ZQERR_THROW_TEXT(ZQDB::kModule, ZQDB::ERR_INVALID_PARAMETER, L"MySQL cannot store the number %ls",
                     std::isnan(value) ? L"NaN" : (value < 0 ? L"-Infinity" : L"Infinity"));
}

std::wstring DbMySqlPreparedStmtEmuImpl::CallText() const {
    const std::vector<ZQDB::prepstmt_parinfo_t>& parameters = m_stmtDesc.m_vecParameters;
    std::wstring call;
    std::wstring outputs;
    for (size_t index = 0; index < parameters.size(); ++index) {
        if (ZQDB::IsOutput(parameters[index])) {
            call += L"SET " + Variable(index) + L" = NULL; ";
            outputs += (outputs.empty() ? L"" : L", ") + Variable(index);
        }
    }
    call += L"CALL " + QuoteProcedure(m_stmtDesc.m_wstrText) + L'(';
    for (size_t index = 0; index < parameters.size(); ++index) {
        if (index != 0)
            call += L", ";
        call += ZQDB::IsOutput(parameters[index]) ? Variable(index) : ParameterLiteral(index);
    }
    call += L')';
    if (!outputs.empty())
        call += L"; SELECT " + outputs + L" ;";
    return call;
}

}  // namespace ZQDBMYSQL
