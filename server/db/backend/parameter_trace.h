#pragma once

#include "server/db/prepared_statement.h"

namespace ZQDB {

inline bool IsOutput(const prepstmt_parinfo_t& parameter) {
    return (parameter.m_nFlags & kParamOutput) != 0;
}

/// Traces a procedure's parameters at level 4: all of them before the call, the outputs after it. Throws what
/// building the line throws.
void TraceParameterLine(DbPreparedStmt& statement, const prepstmt_props_t& props, bool bBefore);

/// The same, never throwing: an error while building the line is traced at levels 5 and 1 under `tracerName`, which
/// names the backend's tracer.
void TraceParameters(DbPreparedStmt& statement, const prepstmt_props_t& props, bool bBefore, const char* tracerName);

}  // namespace ZQDB
