#include "server/db/thread_connections.h"

#include "std/base/query.h"
#include "std/thrstore/thread_store.h"

namespace ZQDB {
namespace {

constexpr const wchar_t* kStoreName = L".ZQSTD_TS_ZQDB_SRV_TLS";

class DbConInTls : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbConInTls";

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<DbConInTls>(this, szTypeName, ppObject);
    }

    /// By storage, as a connection of another one leads to another database.
    std::map<const DbInnerConnStorage*, DbConnection*> connections;
};

ZQSTD::CAutoPtr<DbConInTls> FindRecord() {
    ZQSTD::CAutoPtr<ZQSTD::ZQBase> object;
    ZQSTD::GetThreadStore()->GetObjectNoThrow(kStoreName, object.Out());
    return static_cast<DbConInTls*>(object.Get());
}

}  // namespace

DbConnection* FindThreadConnection(const DbInnerConnStorage* storage) {
    const ZQSTD::CAutoPtr<DbConInTls> record = FindRecord();
    return record && record->connections.contains(storage) ? record->connections[storage] : nullptr;
}

void RememberThreadConnection(const DbInnerConnStorage* storage, DbConnection* connection) {
    ZQSTD::CAutoPtr<DbConInTls> record = FindRecord();
    if (!record) {
        record = ZQSTD::MakeObject<DbConInTls>();
        ZQSTD::GetThreadStore()->AddObject(kStoreName, record);
    }
    record->connections[storage] = connection;
}

void ForgetThreadConnection(const DbInnerConnStorage* storage) {
    const ZQSTD::CAutoPtr<DbConInTls> record = FindRecord();
    if (!record)
        return;
    record->connections.erase(storage);
    if (record->connections.empty())
        ZQSTD::GetThreadStore()->RemoveObject(kStoreName, nullptr);
}

}  // namespace ZQDB
