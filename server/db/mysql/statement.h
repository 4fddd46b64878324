#pragma once

#include "server/db/backend/statement.h"
#include "server/db/mysql/connection.h"

namespace ZQDBMYSQL {

/// A procedure's outputs come back through user variables: each is set to NULL, passed to the call in its place
/// and selected after it.
class DbMySqlPreparedStmtEmuImpl : public ZQDB::EmulatedStatement {
public:
    /// The connection owns the statement, so the statement does not count it.
    DbMySqlPreparedStmtEmuImpl(MySqlConnection& connection, const wchar_t* szwName,
                               const ZQDB::prepstmt_props_t& props);

private:
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteTextI(int32_t nRsType) override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> ExecuteProcI(int32_t nRsType) override;
    std::wstring TextLiteral(const std::wstring& text, ZQDB::dbvalue_type_t type) const override;
    std::wstring BytesLiteral(std::span<const std::byte> bytes) const override;
    [[noreturn]] std::wstring NonFiniteLiteral(double value) const override;

    std::wstring CallText() const;

    MySqlConnection& m_connection;
};

}  // namespace ZQDBMYSQL
