#pragma once

#include "platform/ado/command.h"
#include "server/db/ado/value.h"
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
    /// The parameters before or after a call, as the other backends trace them; never throws.
    void TraceParameters(bool bBefore) noexcept;

    std::shared_ptr<platform::ado::Connection> m_pConnection;
    std::unique_ptr<platform::ado::Command> m_pCommand;
    bool* m_pbBroken = nullptr;
    CommandText m_strCommand;
    std::unique_ptr<ZQDB::prepstmt_props_t> m_pstmtDesc;
};

/// The parameters of a statement, each a value bound to its parameter. Pooled: a returned collection lets its
/// statement go and keeps the text until it is bound again.
class DbAdoPrepStmtParametersImpl : public ZQDB::DbFields {
public:
    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    ZQSTD::CAutoPtr<ZQDB::DbValue> Item(const ZQDB::field_key_t& key) override;
    int32_t Count() override;
    std::wstring Name(const ZQDB::field_key_t& key) override;

    void Create(ZQSTD::CAutoPtr<DbAdoPreparedStmtImpl> statement, CommandText command);
    void Reset() { m_statement = nullptr; }

private:
    DbAdoPreparedStmtImpl& Statement() const;

    ZQSTD::CAutoPtr<DbAdoPreparedStmtImpl> m_statement;
    CommandText m_strCommand;
};

}  // namespace ZQDBADO
