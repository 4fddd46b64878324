/*
 * Writes the parameters of a stored procedure call to the trace, once before the call and once
 * after it. TraceParameters is the outer guard, TraceParameterLine builds the line, and Describe
 * renders each value with its type.
 */
#include "server/db/backend/parameter_trace.h"

#include "server/db/backend/value_data.h"
#include "std/err/catch.h"
#include "std/trc/trace.h"

namespace ZQDB {
namespace {

const wchar_t* TypeWord(dbvalue_type_t type) {
    switch (KindOf(type)) {
    case ValueKind::Numeric:
        // Booleans count as Numeric, so they must be picked out before the integer widths.
        if (type == dbvtBool)
            return L"BIT";
        return type == dbvtInt64 || type == dbvtUInt64 ? L"BIGINT" : L"INT";
    case ValueKind::Floating:
        return L"FLOAT";
    case ValueKind::Time:
        return L"DATETIME";
    case ValueKind::String:
        return L"NVARCHAR";
    case ValueKind::Binary:
        return L"VARBINARY";
    default:
        return L"<Unknown type>";
    }
}

std::wstring Describe(DbValue* value) {
    // The inner parentheses matter: adding L':' straight to the pointer from TypeWord would move
    // the pointer instead of joining text.
    return value->IsNull() ? L"<NULL>" : TypeWord(value->GetType()) + (L':' + value->ToString());
}

}  // namespace

void TraceParameterLine(DbPreparedStmt& statement, const prepstmt_props_t& props, bool bBefore) {
    if (!ZQSTD::IsTraced(4, kModule) || props.m_nType != StatementProcedure)
        return;
    const ZQSTD::CAutoPtr<DbFields> values = statement.GetParameters();
    std::wstring list;
    int32_t index = 0;
    for (const prepstmt_parinfo_t& parameter : props.m_vecParameters) {
        if (bBefore || IsOutput(parameter)) {
            list += ZQSTD::Format(L"%ls#%d='%ls'%ls", list.empty() ? L"" : L", ", index + 1,
                                  Describe(values->Item(index)), IsOutput(parameter) ? L" OUT" : L"");
        }
        // Advances for skipped parameters too, keeping values and numbers aligned: if only the
        // third is an output, the line after the call shows "#3".
        ++index;
    }
    if (!list.empty())
        ZQSTD_Trace(4, kModule, L"%ls %ls( %ls)", bBefore ? L"before call" : L"after call", props.m_wstrText, list);
}

void TraceParameters(DbPreparedStmt& statement, const prepstmt_props_t& props, bool bBefore, const char* tracerName) {
    try {
        TraceParameterLine(statement, props, bBefore);
    } catch (...) {
        // The error stops here, so a failure to build the line does not fail the statement being
        // traced.
        ZQERR::TraceError(ZQERR_CAUGHT(), {kModule, __FILE__, __LINE__, tracerName});
    }
}

}  // namespace ZQDB
