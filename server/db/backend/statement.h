#pragma once

#include "server/db/backend/parameter_trace.h"
#include "server/db/backend/value.h"

namespace ZQDB {

/// A prepared statement that the server knows nothing of: each run writes the parameters into the text as literals.
class EmulatedStatement : public DbPreparedStmt, private ZQSTD::ModuleClass {
public:
    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    /// The collection takes indexes only, and keeps the statement alive.
    ZQSTD::CAutoPtr<DbFields> GetParameters() override;

    ZQSTD::CAutoPtr<DbRecordset> Execute(uint8_t nRsType) override;
    void ExecuteNoRs() override;

protected:
    EmulatedStatement(BackendModule& backend, const wchar_t* szwName, const prepstmt_props_t& stmt);

    /// Run the two forms. `nRsType` is dbic_rs_no, or the caller's kind plus one.
    virtual ZQSTD::CAutoPtr<DbRecordset> ExecuteTextI(int32_t nRsType) = 0;
    virtual ZQSTD::CAutoPtr<DbRecordset> ExecuteProcI(int32_t nRsType) = 0;

    /// The literals in which dialects differ. The last is for NaN and the infinities.
    virtual std::wstring TextLiteral(const std::wstring& text, dbvalue_type_t type) const = 0;
    virtual std::wstring BytesLiteral(std::span<const std::byte> bytes) const = 0;
    virtual std::wstring NonFiniteLiteral(double value) const = 0;

    /// The present value of a parameter, written by its own type. Raises ZQSTD 1188 when there is no such parameter.
    std::wstring ParameterLiteral(size_t index) const;

    /// The statement's text with ParameterLiteral for each marker; see ReplaceMarkers.
    std::wstring TextWithParameters(bool backslashEscapes) const;

    int32_t OutputCount() const;

    /// Fills the output parameters from the first fields of a record, each read as its declared type.
    void ReadOutputs(DbFields& record);

    BackendModule& m_backend;
    const prepstmt_props_t m_stmtDesc;

private:
    class DbPrepStmtEmuParametersImpl;

    ZQSTD::CAutoPtr<DbRecordset> Run(int32_t nRsType);
    DbValueBaseImpl& Value(size_t index) const;
    std::wstring RealLiteral(DbValue& value) const;

    std::wstring m_name;
    std::vector<ZQSTD::CAutoPtr<DbValueBaseImpl>> m_values;
};

}  // namespace ZQDB
