#include "server/db/waiting_clients.h"

#include "platform/process.h"
#include "std/err/catch.h"
#include "std/rpt/reporter.h"
#include "std/rpt/server_busy.h"
#include "std/time/clock.h"

namespace ZQDB {
namespace {

constexpr size_t kMaxIdleSemaphores = 20;
constexpr int64_t kTooLongWaitMs = 30'000;

/// What a priority of 0 counts as, by the category of the connection on offer.
constexpr int32_t kDefaultOrdinaryPriority = 1;
constexpr int32_t kDefaultOtherPriority = 9;

constinit std::atomic<int64_t> g_waitCount{0};
constinit std::atomic<int64_t> g_totalWaitMs{0};

/// Adds one wait to the process's statistics, and tells the server-busy handler of a long one.
class Stat_WaitCollector {
public:
    Stat_WaitCollector() = default;
    Stat_WaitCollector(const Stat_WaitCollector&) = delete;
    Stat_WaitCollector& operator=(const Stat_WaitCollector&) = delete;

    ~Stat_WaitCollector() {
        const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::Stat_WaitCollector::~Stat_WaitCollector", 4);
        if (!m_start)
            return;
        const auto elapsed = static_cast<int64_t>(TicksBetween(*m_start, ZQSTD_GetTickCount64()));
        const int64_t count = ++g_waitCount;
        const int64_t total = g_totalWaitMs += elapsed;
        if (elapsed >= kTooLongWaitMs)
            ZQSTD_NotifyServerBusy(kModule, L"[ZQDB]", L"Too long waiting for acquiring db connection", __FILE__,
                                   __LINE__, ZQSTD::SeverityWarning);
        ZQSTD_TRACE(4, kModule, L"%hs: avg db wait time is %lf (%lld/%lld)", "Stat_WaitCollector",
                    static_cast<double>(total) / static_cast<double>(count), total, count);
    }

    void Collect() {
        const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::Stat_WaitCollector::Collect", 4);
        m_start = ZQSTD_GetTickCount64();
    }

private:
    std::optional<uint64_t> m_start;
};

int32_t PriorityFor(const CClientInfo& client, const CDbConnectionInfo& record) {
    if (const int32_t priority = PriorityOf(client.flags))
        return priority;
    return CategoryOf(record.flags) == kCategoryOrdinary ? kDefaultOrdinaryPriority : kDefaultOtherPriority;
}

}  // namespace

ClientPtr WaitingClients::Add(int32_t flags, int32_t timeout) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    if (m_closed)
        ZQSTD_THROW(ZQSTD::ErrCanceled);
    const ClientPtr client = ZQSTD::MakeObject<CClientInfo>();
    client->m_pSemaphore = TakeSemaphore();
    client->flags = flags;
    client->timeout = timeout;
    client->thread = platform::ThreadId();
    return m_lstClients.emplace_back(client);
}

RecordPtr WaitingClients::Wait(CClientInfo& client) {
    const bool longWorker = CategoryOf(client.flags) == DBCT_CATEGORY_LONGWORKER;
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule,
                                         longWorker ? L"Waiting for acquiring DBCT_CATEGORY_LONGWORKER db connection"
                                                    : L"Waiting for acquiring db connection",
                                         4);
    Stat_WaitCollector statistics;
    if (!longWorker)
        statistics.Collect();

    try {
        if (!client.m_pSemaphore->Wait(client.timeout) || client.error) {
            ZQSTD_TRACE(4, kModule,
                        L"%hs: synchronize with DbConnStorageImpl::FreeConnection to prevent possible race condition: "
                        L"detach pClient from the list",
                        "ZQDB::DbConnStorageImpl::AllocateConnection");
            Remove(client);
        }
    } catch (...) {
        Remove(client);
        ZQERR_TRACE_AND_RETHROW(kModule);
    }
    RecycleSemaphore(client.m_pSemaphore);

    // A connection that came between the time-out and the removal is ours, and nobody else would give it back.
    if (client.result)
        return client.result;
    ZQERR::RethrowError(client.error);
    ZQSTD_THROW(ZQSTD::ErrTimeout);
}

void WaitingClients::Offer(CDbConnectionInfo& record) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    ClientPtr chosen;
    for (const ClientPtr& client : m_lstClients) {
        if (AreCompatible(client->flags, record.flags) &&
            (!chosen || PriorityFor(*client, record) > PriorityFor(*chosen, record)))
            chosen = client;
    }
    if (!chosen)
        return;
    Remove(*chosen);
    record.Lend(chosen->thread, chosen->flags, record.lastUse);
    chosen->result = &record;
    chosen->m_pSemaphore->Post();
}

void WaitingClients::CancelCompatible(int32_t flags, ZQERR::Error* error) {
    CancelWaitingClients(flags, error);
}

void WaitingClients::Close() {
    ZQERR::ErrorPtr error;
    ZQERR_CreateStdError(error.Out(), ZQSTD::ErrCanceled, __FILE__, __LINE__, nullptr);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_closed = true;
    CancelWaitingClients(std::nullopt, error);
}

void WaitingClients::CancelWaitingClients(std::optional<int32_t> flags, ZQERR::Error* error) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDB::DbConnStorageImpl::CancelWaitingClients", 4);
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_lstClients.remove_if([&](const ClientPtr& client) {
        if (flags && !AreCompatible(client->flags, *flags))
            return false;
        ZQSTD_TRACE(1, kModule, L"Cancelling client\n");
        client->error = error;
        client->m_pSemaphore->Post();
        return true;
    });
}

void WaitingClients::Remove(CClientInfo& client) {
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    m_lstClients.remove(&client);
}

ZQSTD::CAutoPtr<ZQSTD::Semaphore> WaitingClients::TakeSemaphore() {
    ZQSTD::CAutoPtr<ZQSTD::Semaphore> semaphore;
    if (m_idleSemaphores.empty()) {
        ZQSTD_CreateSemaphore(semaphore.Out(), 0);
    } else {
        semaphore = std::move(m_idleSemaphores.back());
        m_idleSemaphores.pop_back();
    }
    return semaphore;
}

void WaitingClients::RecycleSemaphore(ZQSTD::Semaphore* semaphore) {
    // A post that came after the time-out would wake the next client for nothing.
    while (semaphore->Wait(0)) {
    }
    const ZQSTD::AutoCriticalSectionRaw lock(m_lock);
    if (m_idleSemaphores.size() < kMaxIdleSemaphores)
        m_idleSemaphores.emplace_back(semaphore);
}

}  // namespace ZQDB
