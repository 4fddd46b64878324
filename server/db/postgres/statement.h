#pragma once

#include "server/db/backend/statement.h"
#include "server/db/postgres/connection.h"

namespace ZQDBPOSTGRES {

/// Rows come back through temporary tables, which are dropped once read. A text leaves them in
/// "__ttmp_rs_qgprepstmt_tmp_table"; a procedure lists its tables in one more argument behind its parameters.
class DbPostgresPreparedStmtEmuImpl : public ZQDB::EmulatedStatement {
public:
    /// The connection owns the statement, so the statement does not count it.
    DbPostgresPreparedStmtEmuImpl(PostgresConnection& connection, const wchar_t* szwName,
                                  const ZQDB::prepstmt_props_t& props);

private:
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteTextI(int32_t nRsType) override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteProcI(int32_t nRsType) override;
    std::wstring TextLiteral(const std::wstring& text, ZQDB::dbvalue_type_t type) const override;
    std::wstring BytesLiteral(std::span<const std::byte> bytes) const override;
    std::wstring NonFiniteLiteral(double value) const override;

    std::wstring CallText() const;

    /// Only traces a failure, at `errorLevel`.
    void DropTable(const std::wstring& name, int errorLevel) noexcept;

    PostgresConnection& m_connection;
};

}  // namespace ZQDBPOSTGRES
