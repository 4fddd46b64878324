#pragma once

#include "server/db/prepared_statement.h"

namespace ZQDB {

inline bool IsOutput(const prepstmt_parinfo_t& parameter) {
    return (parameter.m_nFlags & kParamOutput) != 0;
}

/// Traces a procedure's parameters at level 4: all of them before the call, the outputs after it. Never throws.
void TraceParameters(DbPreparedStmt& statement, const prepstmt_props_t& props, bool bBefore);

}  // namespace ZQDB
