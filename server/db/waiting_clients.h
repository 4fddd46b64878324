#pragma once

#include <list>
#include <vector>

#include "server/db/connection_record.h"
#include "std/err/error.h"
#include "std/thr/critical_section.h"
#include "std/thr/semaphore.h"

namespace ZQDB {

/// A caller who waits for a connection. Whoever takes it off the list gives it a result or an error.
class CClientInfo : public ZQSTD::ZQBase {
public:
    ZQSTD::CAutoPtr<ZQSTD::Semaphore> m_pSemaphore;
    ZQERR::ErrorPtr error;
    int32_t flags = 0;
    int32_t timeout = kNoTimeout;
    RecordPtr result;
    uint32_t thread = 0;
};

using ClientPtr = ZQSTD::CAutoPtr<CClientInfo>;

/// A storage's waiting callers, oldest first, under the storage's lock.
class WaitingClients {
public:
    explicit WaitingClients(ZQSTD::CriticalSection* lock) : m_lock(lock) {}

    /// Enters the calling thread. Hold the lock from finding no connection until here, or one may pass unseen.
    ClientPtr Add(int32_t flags, int32_t timeout);

    /// Call it without the lock. Raises ZQSTD 1197 or the error that the client was cancelled with.
    RecordPtr Wait(CClientInfo& client);

    /// Lends an idle connection to the oldest client of the highest priority that can use it, if there is one.
    void Offer(CDbConnectionInfo& record);

    /// Fails the clients that a connection with these flags would serve.
    void CancelCompatible(int32_t flags, ZQERR::Error* error);

    /// Fails every client, and every later one, with ZQSTD 1199.
    void Close();

private:
    ZQSTD::CAutoPtr<ZQSTD::Semaphore> TakeSemaphore();
    void RecycleSemaphore(ZQSTD::Semaphore* semaphore);
    void Remove(CClientInfo& client);
    void CancelWaitingClients(std::optional<int32_t> flags, ZQERR::Error* error);

    ZQSTD::CriticalSection* m_lock;
    std::list<ClientPtr> m_lstClients;
    std::vector<ZQSTD::CAutoPtr<ZQSTD::Semaphore>> m_idleSemaphores;
    bool m_closed = false;
};

}  // namespace ZQDB
