#pragma once

#include "platform/ado/command.h"
#include "server/db/prepared_statement.h"
#include "std/base/module.h"

namespace ZQDBADO {

/// A named statement as a command of its connection. A statement without parameters is never prepared.
class DbAdoPreparedStmtImpl : public ZQDB::DbPreparedStmt, private ZQSTD::ModuleClass {
public:
    DbAdoPreparedStmtImpl();

    /// `pbBroken` is the connection's flag, which the statement's errors set.
    void Create(std::shared_ptr<platform::ado::Connection> connection, const ZQDB::prepstmt_props_t& desc,
                bool* pbBroken);

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    ZQSTD::CAutoPtr<ZQDB::DbFields> GetParameters() override;
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> Execute(uint8_t nRsType) override;
    void ExecuteNoRs() override;

    /// The type of a parameter's value. Raises ZQSTD 1187 naming "m_nType".
    static platform::ado::DataType AdoType(ZQDB::dbvalue_type_t type);

    const platform::ado::Command& Command() const { return *m_pCommand; }

private:
    std::vector<platform::ado::ResultSet> Run();

    std::shared_ptr<platform::ado::Connection> m_pConnection;
    std::unique_ptr<platform::ado::Command> m_pCommand;
    bool* m_pbBroken = nullptr;
    std::wstring m_strCommand;
    std::unique_ptr<ZQDB::prepstmt_props_t> m_pstmtDesc;
};

}  // namespace ZQDBADO
