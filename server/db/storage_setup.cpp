#include <algorithm>
#include <functional>

#include "server/db/connection_data.h"
#include "server/db/storage_impl.h"
#include "server/srvinst/server_flags.h"
#include "std/base/ids.h"
#include "std/base/scope_exit.h"
#include "std/base/shutdown.h"
#include "std/par/access.h"
#include "std/par/logger.h"
#include "std/rpt/reporter.h"
#include "std/startup/command_line.h"

namespace ZQDB {
namespace {

constexpr size_t kPoolCapacity = 30;

constexpr int kMaxAttempts = 4;
constexpr int32_t kMinRetryPauseMs = 2'000;
constexpr int32_t kMaxRetryPauseMs = 20'000;

constexpr int32_t kFlagNotSet = -1;

constexpr const wchar_t* kTlsTextFlags[] = {
    ZQSRV_MYSQL_OPT_SSL_CA,
    ZQSRV_MYSQL_OPT_SSL_KEY,
    ZQSRV_MYSQL_OPT_SSL_CERT,
    ZQSRV_MYSQL_OPT_SSL_CIPHER,
    ZQSRV_MARIADB_OPT_TLS_PASPHRASE,
    ZQSRV_POSTGRES_OPT_SSL_KEY,
    ZQSRV_POSTGRES_OPT_SSL_CERT,
    ZQSRV_POSTGRES_OPT_SSL_CA,
    ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN,
    ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX,
    ZQSRV_POSTGRES_OPT_TLS_PASPHRASE,
};

constexpr const wchar_t* kTlsBoolFlags[] = {
    ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT,
    ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN,
};

std::wstring ReadDbType(ZQPAR::Params* params) {
    std::wstring type = params->DoesExist(ZQDBCON_DBTYPE) ? ZQPAR::GetStringValue(params, ZQDBCON_DBTYPE) : L"";
    return type.empty() ? kDbTypeSqlServer : type;
}

void OverrideByFlag(int32_t& limit, const wchar_t* flag) {
    if (const int32_t value = ZQSRV::LoadServerFlag(flag, kFlagNotSet); value != kFlagNotSet)
        limit = value;
}

template <class Interface>
ZQSTD::CAutoPtr<Interface> RequireOf(DbInnerConnectionFactory* factory) {
    auto pResult = ZQSTD::QueryAs<Interface>(factory);
    ZQSTD_ASSERT(pResult);
    return pResult;
}

/// What the backend reports about an attempt that may yet be repeated is not worth an event.
ZQSTD::CAutoPtr<DbConnStorage> CreateWithoutReports(ZQPAR::Params* params) {
    ZQSTD::Reporter* const reporter = ZQSTD_GetGlobalReporter();
    ZQSTD_SetGlobalReporter(nullptr);
    const ZQSTD::ScopeExit restoreReporter([reporter] { ZQSTD_SetGlobalReporter(reporter); });

    const ZQSTD::CAutoPtr<DbConnStorageImpl> storage =
        ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
    ZQSTD::ScopeExit destroyOnFailure([&] { storage->Destroy(); });
    storage->Create(params);
    destroyOnFailure.Dismiss();
    return storage;
}

}  // namespace

/// Trying a wrong password again could lock the account, and settings that name no usable server, such as a port
/// beyond 65535, fail the same way however often they are tried.
bool IsFinalConnectError(ZQERR::Error* error) {
    return ZQERR::IsError(error, kModule, ERR_NO_ACCESS) ||
           ZQERR::IsError(error, kModule, ERR_UNSUPPORTED_CONFIGURATION) ||
           (ZQERR::IsError(error, kModule, ERR_CONNECTION_BROKEN) && error->GetSubcode() == kSubcodeLoginRefused);
}

ZQPAR::ParamsPtr ParamsForBackend(ZQPAR::Params* params, std::wstring_view dbType) {
    if (dbType == kDbTypeSqlServer)
        return params;

    ZQPAR::ParamsPtr copy;
    params->Clone(copy.Out());
    for (const wchar_t* name : kTlsTextFlags) {
        if (const auto text = ZQSRV::LoadServerFlag<std::wstring>(name); !text.empty())
            copy->ReplaceValue(name, ZQPAR::MakeStringValue(text));
    }
    for (const wchar_t* name : kTlsBoolFlags) {
        if (ZQSRV::LoadServerFlag<bool>(name))
            copy->ReplaceValue(name, ZQPAR::MakeBoolValue(true));
    }
    copy->ReplaceValue(ZQDB_INSTALL_MODE, ZQPAR::MakeBoolValue(true));
    return copy;
}

void WithConnectTries(const std::function<void()>& connect) {
    for (int attempt = 1;; ++attempt) {
        try {
            connect();
            return;
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule);
            if (IsFinalConnectError(error) || ZQSTD::IsUnitTestEnv() || attempt == kMaxAttempts)
                ZQERR::Throw(error);
            ZQSTD_Sleep(ZQSTD_RandomInRange(kMinRetryPauseMs, kMaxRetryPauseMs));
            if (ZQSTD_GetShutdownFlag())
                ZQERR::Throw(error);
        }
    }
}

void DoCreateDbConnStorage(ZQPAR::Params* pParams, DbConnStorage** ppStorage) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DoCreateDbConnStorage", 4);
    ZQSTD_CHECK(pParams, pParams);
    ZQSTD_CHECK_OUT(ppStorage);
    if (ZQSTD_GetShutdownFlag())
        ZQSTD_ThrowAppPending(__FILE__, __LINE__);

    ZQSTD::CAutoPtr<DbConnStorage> storage;
    WithConnectTries([&] { storage = CreateWithoutReports(pParams); });
    storage->ReportEvents();
    storage.CopyTo(ppStorage);
}

DbModuleInitDeinit::~DbModuleInitDeinit() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbModuleInitDeinit::~DbModuleInitDeinit", 1);
    if (m_backend.m_pDeinitializer)
        m_backend.m_pDeinitializer();
}

void DbModuleInitDeinit::StartBackend(const Backend& backend) {
    backend.m_pInitializer();
    m_backend = backend;
}

DbConnStorageImpl::Use::Use(DbConnStorageImpl& storage) : AutoObjectLock(storage.m_usage) {
    if (!*this)
        ZQSTD_ThrowAppPending(__FILE__, __LINE__);
}

DbConnStorageImpl::DbConnStorageImpl(StorageMode mode, ZQSTD::CriticalSection* lock)
    : ConnectionPool(kPoolCapacity, lock), StatementPool(kPoolCapacity, lock), m_mode(mode), m_lock(lock) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::DbConnStorageImpl", 1);
}

DbConnStorageImpl::~DbConnStorageImpl() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::~DbConnStorageImpl", 1);
    m_mapCons.clear();
    m_pFactory.Release();
}

void DbConnStorageImpl::Create(ZQPAR::Params* pParams) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::Create", 1);
    ZQSTD_CHECK(pParams, pParams);
    ZQPARLOG_LogParams3(1, kModule, pParams, nullptr);

    const std::wstring dbType = ReadDbType(pParams);
    StartBackend(FindBackend(dbType));

    ZQERR::ErrorPtr error;
    m_backend.m_pCreateFactory(ParamsForBackend(pParams, dbType), m_pFactory.Out(), error.Out());
    ZQERR::RethrowError(error);
    ZQSTD_ASSERT_TEXT(m_pFactory, "pFactory");

    m_dialect.Bind(*this);
    LoadLimits();
    m_usage.Allow();
}

void DbConnStorageImpl::LoadLimits() {
    limits_t limits;
    if (m_mode == StorageMode::Pooled) {
        m_pFactory->GetDefaultLimits(limits);
        OverrideByFlag(limits.m_nMaxGuiConnections, L"ZQSRV_DB_SQLSRV_CONNGUI_MAX");
        OverrideByFlag(limits.m_nMaxLongWorkers, L"ZQSRV_DB_SQLSRV_CONNLONG_MAX");
        OverrideByFlag(limits.m_nMaxOrdinalConnections, L"ZQSRV_DB_SQLSRV_CONNORD_MAX");
    }

    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_maximum[LimitGui] = limits.m_nMaxGuiConnections;
    m_maximum[LimitLongWorkers] = limits.m_nMaxLongWorkers;
    m_maximum[LimitOrdinary] = limits.m_nMaxOrdinalConnections;
    m_minOrdinary = std::min<uint32_t>(limits.m_nMinOrdinalConnections, m_maximum[LimitOrdinary]);
    m_idleQuantumMs = limits.m_ulConIdleQuantum;
    ZQSTD_TRACE(4, kModule,
                L"%hs: m_nMaxGuiConnections=%d, m_nMaxLongWorkers=%d, m_nMaxOrdinalConnections=%d, "
                L"m_nMinOrdinalConnections=%d, m_ulConIdleQuantum=%u",
                "ZQDB::DbConnStorageImpl::limits_t::Load", m_maximum[LimitGui], m_maximum[LimitLongWorkers],
                m_maximum[LimitOrdinary], m_minOrdinary, m_idleQuantumMs);
}

void DbConnStorageImpl::Destroy() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::Destroy", 1);
    m_destroying = true;
    m_usage.Disallow();
    m_clients.Close();
    m_usage.Wait();
}

bool DbConnStorageImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbConnStorage, DbInnerConnStorage, DbServerVersion, DbConnStorageLimits,
                              DbConnStorageCanceller>(this, szTypeName, ppObject) ||
           m_dialect.Answer(szTypeName, ppObject);
}

ZQSTD::CAutoPtr<DbValue> DbConnStorageImpl::CreateValue() {
    const Use use(*this);
    return m_dialect.Values().CreateValue();
}

ZQSTD::CAutoPtr<DbValueFactory> DbConnStorageImpl::GetValueFactory() {
    return RequireOf<DbValueFactory>(m_pFactory);
}

ZQSTD::CAutoPtr<DbLiterals> DbConnStorageImpl::GetLiterals() {
    return RequireOf<DbLiterals>(m_pFactory);
}

ZQSTD::CAutoPtr<DbLiterals2> DbConnStorageImpl::GetLiterals2() {
    return RequireOf<DbLiterals2>(m_pFactory);
}

}  // namespace ZQDB
