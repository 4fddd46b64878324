/*
 * Keeps named, reference-counted objects for each thread, and finds the thread's request
 * information among them. StoreHolder carries the process's current store, which CreateThreadStore
 * installs and ReleaseThreadStore takes out. GetThreadStore treats a missing store as fatal, while
 * the request information getters cope with it. Inside a store the mutex guards the map of
 * threads; a thread then works on its own objects without a lock.
 */
#include "std/thrstore/thread_store.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/process.h"
#include "std/base/immortal.h"
#include "std/base/shutdown.h"
#include "std/base/steps.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/trc/trace.h"

namespace THRST {
namespace {

using ZQSTD::CAutoPtr;
using ZQSTD::ZQBase;

constexpr const wchar_t* kModule = L"THRST";
constexpr std::wstring_view kFrameworkPrefix = L".ZQSTD_TS_";

/// Touched only by the thread that they belong to.
using ThreadObjects = std::map<std::wstring, CAutoPtr<ZQBase>, std::less<>>;

/// Unlike the system's thread ids these are never reused, so no thread inherits what a dead one left behind.
uint64_t ThreadSerial() {
    static std::atomic<uint64_t> next{0};
    // Drawn at the thread's first call and kept for its lifetime. The atomic increment gives
    // different numbers to threads that come here together.
    thread_local const uint64_t serial = ++next;
    return serial;
}

// Objects with the framework's prefix are left out of both the lines and the count, though they
// are released like the rest.
void TraceCleanup(const ThreadObjects& objects) {
    int count = 0;
    for (const auto& [name, object] : objects) {
        if (name.starts_with(kFrameworkPrefix))
            continue;
        ZQSTD_TRACE(1, kModule, L"TLS cleanup: object %p ('%ls') will be cleaned", object.Get(), name);
        ++count;
    }
    if (count > 0)
        ZQSTD_TRACE(1, kModule, L"TLS cleanup: %d objects deleted", count);
}

class ThreadStoreImpl : public ZQSTD::ThreadStore {
public:
    void AddObject(const wchar_t* szwObjName, ZQBase* object) override {
        // try_emplace leaves an existing entry as it was, so adding a name twice throws and keeps
        // the first object.
        if (!ObjectsFor(szwObjName).try_emplace(szwObjName, object).second)
            ZQSTD_THROW(ZQSTD::ErrThreadParamExists, szwObjName, platform::ThreadId());
        ZQSTD_TRACE(5, kModule, L"TLS '%ls' object %p added", szwObjName, object);
    }

    bool GetObject(const wchar_t* szwObjName, ZQBase** ppObj) override {
        if (!GetObjectNoThrow(szwObjName, ppObj))
            ZQSTD_THROW(ZQSTD::ErrThreadParamMissing, szwObjName, platform::ThreadId());
        return true;
    }

    void RemoveObject(const wchar_t* szwObjName, ZQBase** ppObj) override {
        // A missing name is no error and leaves `ppObj` untouched. The store's own reference goes
        // with the extracted node when this statement ends.
        if (const auto entry = ObjectsFor(szwObjName).extract(szwObjName))
            entry.mapped().CopyTo(ppObj);
        ZQSTD_TRACE(5, kModule, L"TLS '%ls' object deleted", szwObjName);
    }

    bool IsObjectExist(const wchar_t* szwObjName) override { return ObjectsFor(szwObjName).contains(szwObjName); }

    void CleanupThread(bool bTrace) override {
        // The objects die outside the lock: their destructors may come back to the store.
        std::unique_lock lock(m_mutex);
        const auto thread = m_threads.extract(ThreadSerial());
        // `thread` is declared after `lock` and so is destroyed before it; without this unlock the
        // objects would die with the mutex held. If a destructor does use the store, it gets a
        // new, empty map for this thread.
        lock.unlock();
        if (thread && bTrace)
            TraceCleanup(thread.mapped());
    }

    bool GetObjectNoThrow(const wchar_t* szwObjName, ZQBase** ppObj) override {
        const ThreadObjects& objects = ObjectsFor(szwObjName);
        ZQSTD_CHECK_OUT(ppObj);
        const auto found = objects.find(szwObjName);
        return found != objects.end() && found->second.CopyTo(ppObj);
    }

private:
    ThreadObjects& ObjectsFor(const wchar_t* szwObjName) {
        ZQSTD_CHECK(!ZQSTD::IsEmpty(szwObjName), szwObjName);
        const std::lock_guard lock(m_mutex);
        // The reference stays valid after the mutex is released, since growth of an unordered_map
        // does not move its elements and a thread's entry is taken out by that thread alone. Even
        // a plain look-up creates the thread's map, which then stays until CleanupThread.
        return m_threads[ThreadSerial()];
    }

    std::mutex m_mutex;
    std::unordered_map<uint64_t, ThreadObjects> m_threads;
};

/// The process's store, which timers on any thread may ask for while it is being replaced.
class StoreHolder {
public:
    CAutoPtr<ZQSTD::ThreadStore> Get() {
        const std::lock_guard lock(m_mutex);
        // The copy holds a reference, so a store in use survives its replacement by another
        // thread.
        return m_store;
    }

    CAutoPtr<ZQSTD::ThreadStore> Exchange(CAutoPtr<ZQSTD::ThreadStore> store) {
        const std::lock_guard lock(m_mutex);
        // The old store is returned, so it is released in the caller, after the mutex is free.
        return std::exchange(m_store, std::move(store));
    }

private:
    std::mutex m_mutex;
    CAutoPtr<ZQSTD::ThreadStore> m_store;
};

}  // namespace
}  // namespace THRST

namespace ZQSTD {

void details::CreateThreadStore() {
    Immortal<THRST::StoreHolder>().Exchange(MakeObject<THRST::ThreadStoreImpl>());
}

void details::ReleaseThreadStore() {
    Immortal<THRST::StoreHolder>().Exchange(nullptr);
}

CAutoPtr<ThreadStore> GetThreadStore() {
    CAutoPtr<ThreadStore> store = Immortal<THRST::StoreHolder>().Get();
    if (!store)
        ZQSTD_FatalStop();
    return store;
}

}  // namespace ZQSTD

namespace ZQTHRREQID {
namespace {

class UndefTlsReqInfoImpl : public TlsReqInfo {
public:
    const char* GetText() override { return ""; }
};

}  // namespace

ZQSTD::CAutoPtr<TlsReqInfo> GetTlsReqInfoNullable() try {
    // Scope timers also run before the first start and after the last stop, when there is no store.
    ZQSTD::CAutoPtr<ZQSTD::ZQBase> object;
    if (const auto store = ZQSTD::Immortal<THRST::StoreHolder>().Get())
        store->GetObjectNoThrow(kReqInfoName, object.Out());
    // An object of another type under this name gives null. The result takes its reference before
    // `object` lets go of its own.
    return dynamic_cast<TlsReqInfo*>(object.Get());
} catch (...) {
    ZQERR_TRACE_CAUGHT(THRST::kModule);
    return nullptr;
}

ZQSTD::CAutoPtr<TlsReqInfo> GetTlsReqInfo() {
    if (auto info = GetTlsReqInfoNullable())
        return info;
    // A shared placeholder with empty text, so callers need no test for null.
    return &ZQSTD::Immortal<ZQSTD::StackRcClassImpl<UndefTlsReqInfoImpl>>();
}

}  // namespace ZQTHRREQID
