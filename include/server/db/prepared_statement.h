#pragma once

#include <vector>

#include "server/db/recordset.h"

namespace ZQDB {

enum StatementType : int32_t {
    StatementText = 1,       ///< SQL with a '?' for each parameter.
    StatementProcedure = 2,  ///< The name of a stored procedure.
};

/// The bits of a parameter's direction.
inline constexpr int32_t kParamInput = 1;
inline constexpr int32_t kParamOutput = 2;

struct prepstmt_parinfo_t {
    dbvalue_type_t m_nType = dbvtEmpty;
    int32_t m_nSize = 0;  ///< The length of a text or binary type; 0 when none is given.
    int32_t m_nFlags = kParamInput;
};

/// Describes a prepared statement, which keeps its own copy.
struct prepstmt_props_t {
    explicit prepstmt_props_t(std::wstring text, std::span<const prepstmt_parinfo_t> parameters = {})
        : m_wstrText(std::move(text)), m_vecParameters(parameters.begin(), parameters.end()) {}

    std::wstring m_wstrText;
    int32_t m_nType = StatementText;
    std::vector<prepstmt_parinfo_t> m_vecParameters;
};

/// A named statement of one server connection. Once its DbConnection has been unlocked and has come by another
/// server connection, the statement and its parameter collection raise ERR_CONNECTION_NOT_LOCKED.
class DbPreparedStmt : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbPreparedStmt";

    /// Set inputs, and read outputs after a run, through the values of this collection. They stay between runs.
    virtual ZQSTD::CAutoPtr<DbFields> GetParameters() = 0;

    virtual ZQSTD::CAutoPtr<DbRecordset> Execute(uint8_t nRsType) = 0;
    virtual void ExecuteNoRs() = 0;
};

}  // namespace ZQDB
