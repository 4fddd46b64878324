/*
 * Sends each reported event as one line of JSON over TCP to a configured address, then hands it to
 * the reporter that was global before. Installing puts a SocketReporter at the head of that chain
 * and starts the socket module; removing undoes both. Address and port are read once, at
 * construction, so changed flags take effect only at the next install. With an empty address
 * nothing is sent and events just pass through.
 */
#include "std/rpt/socket_reporter.h"

#include "platform/tcp.h"
#include "std/base/module.h"
#include "std/base/pointer.h"
#include "std/conf/config_flags.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/network/lazy_init.h"
#include "std/rpt/reporter.h"
#include "std/startup/product_paths.h"
#include "std/time/scope_timer.h"

namespace ZQGSR {
namespace {

constexpr const wchar_t* kModule = L"ZQGSR";

struct Collector {
    std::string address;
    std::string port;
};

Collector ReadSocketReporterSettings() {
    const ZQSTD::CAutoPtr<ZQSTD::ConfigFlags> flags =
        ZQSTD::GetConfigFlagsPtr(ZQSTD::kCoreProduct, ZQSTD::kIndependentVersion, L"QVM", ZQSTD::FlagsRoot_Shared);
    return {ZQSTD::WideToAnsi(flags->LoadFlag(L"target_address", L"")),
            ZQSTD::WideToAnsi(flags->LoadFlag(L"target_port", L""))};
}

std::wstring EscapeJson(std::wstring_view text) {
    // The two tables run in parallel: a line feed is at index 3 of kEscaped, so it becomes a
    // backslash and the n at index 3 of kEscapes. Other characters below the space are dropped.
    constexpr std::wstring_view kEscaped = L"\"\\\t\n\r";
    constexpr std::wstring_view kEscapes = L"\"\\tnr";
    std::wstring escaped;
    for (const wchar_t c : text) {
        if (const size_t i = kEscaped.find(c); i != kEscaped.npos)
            escaped += {L'\\', kEscapes[i]};
        else if (c >= 0xD800 && c <= 0xDFFF)  // It stands for a byte that did not decode, and JSON must be UTF-8.
            escaped += L'\uFFFD';
        else if (c >= L' ')
            escaped += c;
    }
    return escaped;
}

class SocketReporter final : public ZQSTD::Reporter {
public:
    SocketReporter(Reporter* next, const wchar_t* szwEventSource)
        : m_next(next), m_source(szwEventSource), m_collector(ReadSocketReporterSettings()) {}

    Reporter* Next() const { return m_next; }

    void Report(const wchar_t* szwText, int nEventId, const wchar_t* szwModule, const char* szFile, int nLine,
                int nSeverity) override {
        // An exception from building or sending the line is caught here, so the next reporter
        // still gets the event.
        try {
            ZQSTD_TRACE(1, kModule, L"[ZQGSR] SocketReporter::Report::Address is: \"%s\", Port is: %s",
                        m_collector.address, m_collector.port);
            if (!m_collector.address.empty())
                Send(EventLine(szwText, nEventId, nSeverity));
        } catch (...) {
            const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
            ZQSTD_TRACE(1, kModule, L"[ZQGSR] SocketReporter::Report() failed:");
            ZQERR::TraceError(error, ZQERR_SITE(kModule), {1});
        }
        if (m_next)
            m_next->Report(szwText, nEventId, szwModule, szFile, nLine, nSeverity);
    }

private:
    // The final newline ends the record. Text "disk full", id 7, source "app" and severity 2 give
    // {"descr":"disk
    // full","id":7,"name":"gfh_event","type":"gauge","value":1,"zqinst":"app","severity":2}.
    std::string EventLine(const wchar_t* szwText, int nEventId, int nSeverity) const {
        return ZQSTD::WideToUtf8(ZQSTD::Format(
                   LR"({"descr":"%ls","id":%d,"name":"gfh_event","type":"gauge","value":1,"zqinst":"%ls","severity":%d})",
                   EscapeJson(ZQSTD::OrEmpty(szwText)), nEventId, EscapeJson(m_source), nSeverity)) +
               '\n';
    }

    bool Connect(platform::TcpClient& client) const {
        const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQGSR::SocketReporter::Connect", 4);
        ZQFH_LazyInit_ZQSOCK_Get();
        int resolverError = 0;
        const bool connected = client.Connect(m_collector.address, m_collector.port, resolverError);
        if (resolverError != 0)
            ZQSTD_TRACE(1, kModule, L"[ZQGSR] SocketReporter::Connect::getaddrinfo() failed with code: %d",
                        resolverError);
        return connected;
    }

    void Send(const std::string& line) const {
        platform::TcpClient client;
        if (!Connect(client))
            ZQSTD_TRACE(1, kModule, L"[ZQGSR] SocketReporter::Report::Connect() failed");
        else if (const platform::ErrorCode error = client.Send(line))
            ZQSTD_TRACE(1, kModule, L"[ZQGSR] SocketReporter::Report::send() failed with code: %lu", error);
    }

    // Not owned and may be null; it must outlive this object.
    Reporter* m_next;
    // A copy, because InitMain_Init passes a pointer into a local string that is gone when it
    // returns.
    std::wstring m_source;
    Collector m_collector;
};

constinit ZQSTD::CountedModule g_module;

// Changed by the main thread only.
ZQSTD::CPointer<SocketReporter> g_reporter;

}  // namespace

void InstallSocketReporter(const wchar_t* szwEventSource) {
    ZQSTD_ASSERT(szwEventSource && *szwEventSource);
    // Taking an installed reporter out first keeps the new one from having the old one as its
    // next.
    RemoveSocketReporter();
    g_reporter = std::make_unique<SocketReporter>(ZQSTD_GetGlobalReporter(), szwEventSource);
    ZQSTD_SetGlobalReporter(g_reporter.get());
    ZQGSR_Initialize();
}

void RemoveSocketReporter() {
    // Acts only while this reporter is the global one, so a second call does nothing and does not
    // stop the module again. The global pointer is moved on before the object is destroyed, or it
    // would dangle.
    if (g_reporter && ZQSTD_GetGlobalReporter() == g_reporter.get()) {
        ZQSTD_SetGlobalReporter(g_reporter->Next());
        g_reporter.reset();
        ZQGSR_Deinitialize();
    }
}

}  // namespace ZQGSR

void ZQGSR_Initialize() {
    ZQGSR::g_module.Start(ZQFH_LazyInit_ZQSOCK_Init);
}

void ZQGSR_Deinitialize() {
    ZQGSR::g_module.Stop(ZQFH_LazyInit_ZQSOCK_Deinit);
}
