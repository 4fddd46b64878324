/*
 * Holds what the factories of all backends share: the connection data, the answers to interface
 * queries, the default pool limits and the creation of values. A derived factory supplies its
 * literals, perhaps a catalogue, and Allocate, through which Connect opens connections for the
 * factory's own use. TraceServerSettings then runs on a connection given to it and logs what the
 * server is set to.
 */
#include "server/db/backend/factory.h"

#include "server/db/backend/value.h"
#include "server/db/sql_pst.h"
#include "std/base/query.h"
#include "std/par/access.h"
#include "std/startup/command_line.h"
#include "std/trc/secrets.h"

namespace ZQDB {
namespace {

constexpr uint32_t kConnectTimeout = 30;
constexpr uint32_t kUnitTestConnectTimeout = 120;

constexpr int32_t kMaxGuiConnections = 20;
constexpr int32_t kMaxLongWorkers = 10;
constexpr int32_t kUnitTestMaxOrdinary = 50;
constexpr int32_t kMinOrdinary = 3;

}  // namespace

uint32_t ConnectTimeoutSeconds() {
    return ZQSTD::IsUnitTestEnv() ? kUnitTestConnectTimeout : kConnectTimeout;
}

BackendFactory::BackendFactory(BackendModule& backend, ZQPAR::Params* pParams, int32_t maxOrdinary)
    : m_backend(backend), m_maxOrdinary(maxOrdinary) {
    pParams->Duplicate(m_pParams.Out());
}

bool BackendFactory::QueryInterface(const char* szTypeName, void** ppObject) {
    // One query covers up to three objects: the factory itself, then its literals, then its
    // catalogue. The order matters only where an earlier object does not answer, and the null test
    // must precede the last call because a backend may have no catalogue.
    return ZQSTD::AnswerQuery<DbInnerConnectionFactory, DbValueFactory>(this, szTypeName, ppObject) ||
           ZQSTD::AnswerQuery<DbLiterals, DbLiterals2>(Literals(), szTypeName, ppObject) ||
           (Catalogue() && ZQSTD::AnswerQuery<ZQDBPST::DbSqlPst>(Catalogue(), szTypeName, ppObject));
}

void BackendFactory::GetDefaultLimits(limits_t& limits) {
    limits.m_nMaxGuiConnections = kMaxGuiConnections;
    limits.m_nMaxLongWorkers = kMaxLongWorkers;
    // The one limit that a backend chooses for itself; under unit tests a common value replaces
    // its choice.
    limits.m_nMaxOrdinalConnections = ZQSTD::IsUnitTestEnv() ? kUnitTestMaxOrdinary : m_maxOrdinary;
    limits.m_nMinOrdinalConnections = kMinOrdinary;
}

ZQSTD::CAutoPtr<DbValue> BackendFactory::CreateValue() {
    return ZQSTD::MakeObject<DbValueBaseImpl>(m_backend);
}

ZQSTD::CAutoPtr<DbInnerConnection> BackendFactory::Connect() {
    ZQSTD::CAutoPtr<DbInnerConnection> connection;
    Allocate(connection.Out());
    return connection;
}

void BackendFactory::TraceServerSettings(DbInnerConnection& connection, const std::wstring& query,
                                         const wchar_t* label) const {
    constexpr int32_t kKindField = 2;
    // The query must give the name in column 0 and the value in column 1. An empty result traces
    // nothing.
    for (const auto settings = connection.ExecuteQuery(query, kRsDefault); !settings->DbEOF(); settings->MoveNext()) {
        const auto fields = settings->Fields();
        const std::wstring name = fields->Item(0)->GetWstring();
        // The kind is optional, so the column count is checked before column 2 is read; a query
        // with two columns gives an empty kind.
        const std::wstring kind = fields->Count() > kKindField ? fields->Item(kKindField)->GetWstring() : L"";
        ZQSTD_TRACE(1, m_backend.name, L"%ls: %ls=%ls", label, name,
                    ZQSTD::TracedSettingValue(name, fields->Item(1)->GetWstring(), kind));
    }
}

}  // namespace ZQDB
