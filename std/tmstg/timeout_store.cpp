#include "std/tmstg/timeout_store.h"

#include "std/err/error.h"
#include "std/thr/critical_section.h"

namespace {

// Under the global lock.
ZQSTD::CAutoPtr<ZQTMSG::TimeoutStore> g_store;

}  // namespace

void ZQTMSG_GetTimeoutStore(ZQTMSG::TimeoutStore** ppStore) {
    ZQSTD_CHECK_OUT(ppStore);
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::GlobalLock());
    if (!g_store)
        ZQSTD_THROW(ZQSTD::ErrNotInitialized, L"ZQTMSG");
    g_store.CopyTo(ppStore);
}

void ZQTMSG_SetTimeoutStore(ZQTMSG::TimeoutStore* pStore) {
    // The old store may report as it goes, so it is released outside the lock.
    ZQSTD::CAutoPtr<ZQTMSG::TimeoutStore> store(pStore);
    const ZQSTD::AutoCriticalSectionRaw lock(ZQSTD::GlobalLock());
    std::swap(g_store, store);
}
