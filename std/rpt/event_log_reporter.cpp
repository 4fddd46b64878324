/*
 * Writes reports to the trace and to the system's event log. SetupGlobalReporter creates a
 * reporter and makes it the global one. Its Report maps the severity to levels, strips secrets,
 * traces the text and sends it to the log as a single line. The reporter is owned here, while the
 * rest of the library calls it through a raw pointer, so a replacement must be announced before
 * the old object goes.
 */
#include "std/rpt/event_log_reporter.h"

#include <algorithm>
#include <utility>

#include "platform/event_log.h"
#include "std/base/pointer.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/rpt/reporter.h"
#include "std/startup/suffix.h"
#include "std/strings/strings.h"
#include "std/thr/critical_section.h"
#include "std/time/scope_timer.h"
#include "std/trc/secrets.h"

namespace ZQSTD {
namespace {

using platform::EventLevel;

constexpr const wchar_t* kServiceModule = L"ZQSVC";
constexpr int kDefaultEventId = 3;

// The message and the details together fit one datagram, whatever their characters.
constexpr size_t kMaxPartLength = 8000;

struct Levels {
    int trace;
    EventLevel event;
};

Levels LevelsOf(int nSeverity) {
    switch (nSeverity) {
    case SeverityInfo:
        return {3, EventLevel::Information};
    case SeverityWarning:
        return {2, EventLevel::Warning};
    case SeverityError:
        return {1, EventLevel::Error};
    case SeverityCritical:
        return {1, EventLevel::Critical};
    default:
        // An unknown severity is still reported, as a notice.
        return {4, EventLevel::Notice};
    }
}

std::wstring Origin(int nEventId, const wchar_t* szwModule, std::string_view file, int nLine) {
    std::wstring origin = Format(L"[%ls]", szwModule);
    if (nEventId > 1)
        origin += Format(L"[ID=%d]", nEventId);
    if (!file.empty())
        origin += Format(L" %hs@%d", file, nLine);
    return origin;
}

/// The system log has no place for data beside the message, so the details follow it after a bar.
std::string EventLine(std::wstring_view text, const std::wstring& origin) {
    // What follows the first marker counts as details, and further markers vanish. "Failed",
    // marker, "x" from module "M" becomes "Failed | x; [M]"; without a marker it is "Failed |
    // [M]".
    std::vector<std::wstring> parts;
    SplitString(text, kReportMarker, parts);
    std::wstring details;
    for (size_t i = 1; i < parts.size(); ++i)
        details += parts[i];
    // Message and details are cut separately and the origin is added afterwards, so a long message
    // cannot push the others out. Without a marker, find returns npos and substr keeps the whole
    // text.
    std::wstring line =
        Format(L"%ls | %ls%ls%ls", TruncateString(text.substr(0, text.find(kReportMarker)), kMaxPartLength),
               TruncateString(details, kMaxPartLength), parts.size() > 1 ? L"; " : L"", origin);
    // A line break from a server's message could pass for a record of its own.
    std::replace_if(
        line.begin(), line.end(), [](wchar_t c) { return c < L' '; }, L' ');
    return WideToUtf8(line);
}

class DefaultGlobalReporterImpl final : public Reporter {
public:
    explicit DefaultGlobalReporterImpl(const wchar_t* szwEventSource) {
        const ZQDBG::CDbgTimeMeasurer3 timer(kServiceModule,
                                             "ZQSTD::DefaultGlobalReporterImpl::DefaultGlobalReporterImpl", 4);
        // Determined once, so the source name stays the same for the reporter's lifetime.
        m_source = WideToUtf8(GetReporterEventSource(szwEventSource));
    }

    void Report(const wchar_t* szwText, int nEventId, const wchar_t* szwModule, const char* szFile, int nLine,
                int nSeverity) override try {
        const Levels levels = LevelsOf(nSeverity);
        // Must come before the traces, since the same text goes to them and to the log.
        const std::wstring text = WithoutTypedSecrets(OrEmpty(szwText));
        ZQSTD_TRACE(levels.trace, OrEmpty(szwModule), L"%ls\n\t%hs@%d", text, OrEmpty(szFile), nLine);
        ZQSTD_TRACE(levels.trace, kServiceModule, L"%ls", text);

        // The default id is only for the log's own field; Origin below receives the id as it was
        // passed.
        const auto id = static_cast<uint32_t>(nEventId == kNoEventId ? kDefaultEventId : nEventId);
        const std::string line = EventLine(text, Origin(nEventId, OrEmpty(szwModule), OrEmpty(szFile), nLine));
        const platform::ErrorCode error = platform::WriteEvent(m_source, levels.event, id, line);
        // A missing log is tolerated. Any other error is thrown just to be traced by the handler
        // below, so the caller never sees it.
        if (error && error != platform::kFileNotFound)
            ZQSTD_ThrowErrorCode(nullptr, error, __FILE__, __LINE__, false);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kServiceModule, {5, 4});
    }

private:
    std::string m_source;
};

// Under the global lock.
CPointer<DefaultGlobalReporterImpl> g_defaultReporter;

void ReplaceDefaultReporter(CPointer<DefaultGlobalReporterImpl> reporter) {
    // Waits for running reports to end and switches the pointer. Only then may the old reporter be
    // swapped out; it is destroyed with the parameter, after the lock is released.
    ZQSTD_SetGlobalReporter(reporter.get());
    const AutoCriticalSectionRaw lock(GlobalLock());
    g_defaultReporter.swap(reporter);
}

}  // namespace

void SetupGlobalReporter(const wchar_t* szwEventSource) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kServiceModule, "ZQSTD::SetupGlobalReporter", 4);
    ReplaceDefaultReporter(std::make_unique<DefaultGlobalReporterImpl>(szwEventSource));
}

void RemoveGlobalReporter() {
    ReplaceDefaultReporter(nullptr);
}

// In a hosted mode the suffix replaces the name that the caller gave.
std::wstring GetReporterEventSource(const wchar_t* szwEventSource) {
    return ZQSTD_StGetHostedMode() != HostedMode_None ? GetLlSuffix() : OrEmpty(szwEventSource);
}

}  // namespace ZQSTD
