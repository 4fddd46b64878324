#pragma once

#include "platform/ado/recordset.h"
#include "server/db/ado/value.h"
#include "server/db/recordset.h"
#include "server/db/values_pool.h"

namespace ZQDBADO {

/// The fields of a recordset's current record, each value read when it is first asked for.
class DbAdoDBFieldsImpl : public ZQDB::DbFields {
public:
    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    ZQSTD::CAutoPtr<ZQDB::DbValue> Item(const ZQDB::field_key_t& key) override;
    int32_t Count() override;
    std::wstring Name(const ZQDB::field_key_t& key) override;

    void Create(std::shared_ptr<platform::ado::Recordset> recordset, CommandText command);

    /// The pool drops the fields; the text stays until the next Create.
    void Reset() { m_pFields.reset(); }

private:
    std::optional<platform::ado::Fields> m_pFields;
    std::shared_ptr<platform::ado::Recordset> m_recordset;
    CommandText m_strCommand;
};

/// A chain of the results of a batch: each holds the next, and one that was born closed hands it out as well.
/// Every recordset, field collection and value of the chain shares `command`.
ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateRecordset(std::shared_ptr<platform::ado::Recordset> recordset,
                                                   const CommandText& command, bool bServerSideRs);

class DbAdoPrepStmtParametersImpl;

/// The pools of the backend, which live while any object taken from them does.
struct RsPool {
    ZQSTD::CAutoPtr<ZQSTDEX::ValuesPool<DbAdoDBFieldsImpl>> fields;
    ZQSTD::CAutoPtr<ZQSTDEX::ValuesPool<DbAdoRsValueImpl>> values;
    ZQSTD::CAutoPtr<ZQSTDEX::ValuesPool<DbAdoRsParameterImpl>> parameters;
    ZQSTD::CAutoPtr<ZQSTDEX::ValuesPool<DbAdoPrepStmtParametersImpl>> statementParameters;
};

/// The pools while the backend is started; raises ZQSTD 1185 otherwise.
RsPool& Pools();

}  // namespace ZQDBADO
