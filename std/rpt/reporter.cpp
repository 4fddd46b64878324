/*
 * Leads reports from any thread to the current global reporter. A single gate holds a raw pointer
 * and does not own the reporter, so whoever set one must keep it alive until it has been replaced.
 * Without a reporter, or with the gate closed, ZQSTD_Report returns false.
 */
#include "std/rpt/reporter.h"

#include "std/base/immortal.h"
#include "std/base/steps.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/rpt/call_gate.h"
#include "std/rpt/event_log_reporter.h"
#include "std/trc/secrets.h"

namespace ZQSTD {
namespace {

CallGate<Reporter*>& Gate() {
    return Immortal<CallGate<Reporter*>>();
}

}  // namespace

void details::OpenReporterGate() {
    Gate().Open();
}

void details::CloseReporterGate() {
    // Needs the gate still open, because a closed one ignores replacements. Closing it then clears
    // a reporter that was set by someone else.
    RemoveGlobalReporter();
    Gate().Close();
}

// These short forms give this file as the origin; ReportSite passes on the place that it holds.
void Reporter::ReportCritical(const wchar_t* szwText, int nEventId) {
    Report(szwText, nEventId, L"", __FILE__, __LINE__, SeverityCritical);
}

void Reporter::ReportError(const wchar_t* szwText, int nEventId) {
    Report(szwText, nEventId, L"", __FILE__, __LINE__, SeverityError);
}

void Reporter::ReportInfo(const wchar_t* szwText, int nEventId) {
    Report(szwText, nEventId, L"", __FILE__, __LINE__, SeverityInfo);
}

void Reporter::ReportWarning(const wchar_t* szwText, int nEventId) {
    Report(szwText, nEventId, L"", __FILE__, __LINE__, SeverityWarning);
}

void ReportSite::Report(const std::wstring& text) const {
    ZQSTD_Report(text.c_str(), kNoEventId, module, file, line, SeverityError);
}

void ReportSite::ReportCritical(const std::wstring& text) const {
    ZQSTD_Report(text.c_str(), kNoEventId, module, file, line, SeverityCritical);
}

}  // namespace ZQSTD

bool ZQSTD_Report(const wchar_t* szwText, int nEventId, const wchar_t* szwModule, const char* szFile, int nLine,
                  int nSeverity) noexcept try {
    // A server's message may quote what the user typed into an option; the system log is read by others.
    const std::wstring text = ZQSTD::WithoutTypedSecrets(ZQSTD::OrEmpty(szwText));
    // The reporter runs as a call of the gate. It must not set another global reporter from within
    // Report, since the change would wait for that very call. True means that the reporter was
    // called, not that the log took the text.
    return ZQSTD::Gate().Call([&](ZQSTD::Reporter* reporter) {
        reporter->Report(text.c_str(), nEventId, szwModule, szFile, nLine, nSeverity);
    });
} catch (...) {
    ZQERR_TRACE_CAUGHT(ZQSTD::kModule);
    return false;
}

void ZQSTD_SetGlobalReporter(ZQSTD::Reporter* pReporter) noexcept try {
    // While the gate is closed the new reporter is silently ignored.
    ZQSTD::Gate().Replace(pReporter);
} catch (...) {
    ZQERR_TRACE_CAUGHT(ZQSTD::kModule);
}

ZQSTD::Reporter* ZQSTD_GetGlobalReporter() noexcept {
    // Does not count as a running call, so the pointer is good only while the reporter stays set.
    return ZQSTD::Gate().Get();
}
