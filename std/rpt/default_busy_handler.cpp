/*
 * Turns notifications of a busy server into delayed reports, so that a burst of equal events does
 * not flood the log. Register installs a handler object and the callback that leads to it. The
 * handler traces an event and, unless the timeout store already has a block for its key, adds one
 * that holds the event. When the store removes the block, the block reports that first event; the
 * others of the same key were only traced.
 */
#include "std/rpt/default_busy_handler.h"

#include "std/base/localization.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/rpt/reporter.h"
#include "std/rpt/server_busy.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"
#include "std/thr/critical_section.h"
#include "std/time/scope_timer.h"
#include "std/tmstg/timeout_store.h"

namespace ZQSTD {
namespace {

constexpr const wchar_t* kBusyModule = L"ZQSVC_DSBH";
constexpr int32_t kBlockLifetimeMs = 60'000;
constexpr int kBusyEventId = 3;

// Owns copies of the strings, because the report is made long after the notifying call and its
// pointers are gone.
struct BusyEvent {
    std::wstring subsystem;
    std::wstring code;
    std::wstring description;
    std::string file;
    int line;
    int severity;
};

/// Stands in the timeout store for the events of one key, and reports the first of them when its time is over.
class EventsHolder : public ZQTMSG::TimeoutObject {
public:
    // Shared by both derived classes, so NeedsNewBlock recognizes either kind of block in the
    // store.
    static constexpr const char* kTypeName = "ZQSTD::EventsHolder";

    explicit EventsHolder(BusyEvent event) : m_event(std::move(event)) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return AnswerQuery<EventsHolder>(this, szTypeName, ppObject);
    }

    const char* GetTypeName() override { return kTypeName; }

    // The report hangs on the block's removal. Exceptions are traced here and do not reach the
    // store.
    void ZQTMSG_OnRemoved() override try {
        const ZQDBG::CDbgTimeMeasurer3 timer(kBusyModule, "ZQSTD::EventsHolder::ZQTMSG_OnRemoved", 1);
        ReportEvents(m_event);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kBusyModule, {5});
    }

    bool IsInUse() override { return false; }

private:
    virtual void ReportEvents(const BusyEvent& event) = 0;

    BusyEvent m_event;
};

class EventsHolderImpl : public EventsHolder {
public:
    using EventsHolder::EventsHolder;

private:
    void ReportEvents(const BusyEvent& event) override {
        const std::wstring text = FormatInserts(
            LocalizeString(L"Administration server was unable to perform operation because of high server load: "
                           L"Subsystem: '%1', id: '%2', subid: '%3'. %4 %5@%6"),
            {event.subsystem, event.code, event.description, std::wstring(kReportMarker), AnsiToWide(event.file),
             Int2WStr(event.line)});
        ZQSTD_TRACE(4, kBusyModule,
                    L"Reporting events block: description=%ls, subsystem=%ls, file=%hs, line=%d, severity=%d", text,
                    event.subsystem, event.file, event.line, event.severity);
        // The subsystem takes the place of the module name, so the report appears under the
        // subsystem that was busy.
        ZQSTD_Report(text.c_str(), kBusyEventId, event.subsystem.c_str(), event.file.c_str(), event.line,
                     event.severity);
    }
};

// Hands the event to a test hook instead of the reporter. The pointers passed are valid only
// during the call.
class EventsHolderMockedImpl : public EventsHolder {
public:
    EventsHolderMockedImpl(BusyEvent event, BusyHandler* hook) : EventsHolder(std::move(event)), m_hook(hook) {}

private:
    void ReportEvents(const BusyEvent& event) override {
        m_hook->OnServerBusyHandler(event.subsystem.c_str(), event.code.c_str(), event.description.c_str(),
                                    event.file.c_str(), event.line, event.severity);
    }

    CAutoPtr<BusyHandler> m_hook;
};

// Under the global lock.
CAutoPtr<BusyHandler> g_handler;

// Returns a pointer of its own, so the caller can use the handler after the lock is released, even
// if SetHandler replaces it meanwhile.
CAutoPtr<BusyHandler> CurrentHandler() {
    const AutoCriticalSectionRaw lock(GlobalLock());
    return g_handler;
}

// After the swap the parameter holds the old handler. It outlives `lock`, so the old handler is
// released outside the global lock.
void SetHandler(CAutoPtr<BusyHandler> handler) {
    const AutoCriticalSectionRaw lock(GlobalLock());
    std::swap(g_handler, handler);
}

/// False also when the look-up fails: the event is then dropped.
bool NeedsNewBlock(ZQTMSG::TimeoutStore& store, const std::wstring& key) try {
    CAutoPtr<ZQTMSG::TimeoutObject> block;
    store.GetObject(key, block.Out());
    // An object of another type under this key is an error. It is thrown into the handler below,
    // which traces it and returns false.
    if (!IsSameTypeName(block->GetTypeName(), EventsHolder::kTypeName))
        ZQSTD_THROW(ErrBadHandle);
    return false;
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
    // The normal case for the first event of a key, and therefore not traced.
    if (ZQERR::IsError(error, kModule, ErrNotFound))
        return true;
    ZQERR::TraceError(error, ZQERR_SITE(kBusyModule), {5, 4});
    return false;
}

CAutoPtr<EventsHolder> MakeBlock(const BusyEvent& event, BusyHandler* testHook) {
    if (testHook)
        return MakeObject<EventsHolderMockedImpl>(event, testHook);
    return MakeObject<EventsHolderImpl>(event);
}

}  // namespace

// The handler is set before the callback, so that the first notification already finds it.
void DefServerBusyHandlerImpl::Register(BusyHandler* pTestHook) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kBusyModule, "ZQSTD::DefServerBusyHandlerImpl::Register", 3);
    SetHandler(MakeObject<DefServerBusyHandlerImpl>(pTestHook));
    SetServerBusyCallback(ServerBusyHandler);
}

void DefServerBusyHandlerImpl::Unregister() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kBusyModule, "ZQSTD::DefServerBusyHandlerImpl::Unregister", 3);
    // Returns only when no callback is running any more. The handler is therefore dropped after
    // its last use through the callback, and the order must stay the reverse of Register.
    SetServerBusyCallback(nullptr);
    SetHandler(nullptr);
}

void DefServerBusyHandlerImpl::ServerBusyHandler(const wchar_t* szwSubsystem, const wchar_t* szwCode,
                                                 const wchar_t* szwDescription, const char* szFile, int nLine,
                                                 int nSeverity) {
    // The local pointer keeps the handler alive during the call. Without a handler the event is
    // only traced.
    if (const CAutoPtr<BusyHandler> handler = CurrentHandler())
        return handler->OnServerBusyHandler(szwSubsystem, szwCode, szwDescription, szFile, nLine, nSeverity);
    ZQSTD_TRACE(4, kBusyModule,
                L"%hs: Attempt to call uninitialized OnServerBusyHandler -- forgot to call "
                L"ZQSTD_DefaultServerBusyHandlerRegister ?",
                "ZQSTD::DefServerBusyHandlerImpl::ServerBusyHandler");
}

bool DefServerBusyHandlerImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return AnswerQuery<BusyHandler>(this, szTypeName, ppObject);
}

void DefServerBusyHandlerImpl::OnServerBusyHandler(const wchar_t* szwSubsystem, const wchar_t* szwCode,
                                                   const wchar_t* szwDescription, const char* szFile, int nLine,
                                                   int nSeverity) try {
    // Null strings are replaced before they are copied, since std::wstring and std::string cannot
    // be built from null.
    const BusyEvent event{
        OrEmpty(szwSubsystem), OrEmpty(szwCode), OrEmpty(szwDescription), OrEmpty(szFile), nLine, nSeverity};
    ZQSTD_TRACE(1, event.subsystem.c_str(),
                L"Denial of service event occured at %hs@%d, code='%ls', description='%ls', severity=%d", event.file,
                nLine, event.code, event.description, nSeverity);

    CAutoPtr<ZQTMSG::TimeoutStore> store;
    ZQTMSG_GetTimeoutStore(store.Out());
    // Subsystem "DB", code "7" and severity 2 give "ZQSVC_DSBH/DB/7/2". Description, file and line
    // are left out, so events that differ only in those share one block, and the first one's
    // details are reported.
    const std::wstring key = Format(L"%ls/%ls/%ls/%d", kBusyModule, event.subsystem, event.code, nSeverity);
    if (NeedsNewBlock(*store, key))
        store->AddObject(key, MakeBlock(event, m_testHook), kBlockLifetimeMs);
} catch (...) {
    // The code that notifies of a busy server must not fail because of the report, so exceptions
    // end here.
    ZQERR_TRACE_CAUGHT(kBusyModule, {5});
}

}  // namespace ZQSTD
