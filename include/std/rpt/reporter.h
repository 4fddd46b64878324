#pragma once

#include <string>
#include <string_view>

/// Events that an administrator must see outside the trace file.
namespace ZQSTD {

enum Severity : int { SeverityInfo = 1, SeverityWarning = 2, SeverityError = 3, SeverityCritical = 4 };

inline constexpr int kNoEventId = -1;

/// In a report's text, parts the message from the details that follow it.
inline constexpr std::wstring_view kReportMarker = L"<5xppaALmx6aaJAgipsaZj0>";

/// Takes events. Several threads may be inside one reporter at once.
class Reporter {
public:
    virtual void ReportCritical(const wchar_t* szwText, int nEventId);
    virtual void ReportError(const wchar_t* szwText, int nEventId);
    virtual void ReportInfo(const wchar_t* szwText, int nEventId);
    virtual void ReportWarning(const wchar_t* szwText, int nEventId);
    virtual void Report(const wchar_t* szwText, int nEventId, const wchar_t* szwModule, const char* szFile, int nLine,
                        int nSeverity) = 0;
    virtual ~Reporter() = default;
};

/// A place that reports, without an event id.
///
///     ZQSTD::ReportSite{kModule, __FILE__, __LINE__}.Report(text);
struct ReportSite {
    void Report(const std::wstring& text) const;
    void ReportCritical(const std::wstring& text) const;

    const wchar_t* module;
    const char* file;
    int line;
};

}  // namespace ZQSTD

/// True when a reporter took the event. Any thread may call it, at any time.
bool ZQSTD_Report(const wchar_t* szwText, int nEventId, const wchar_t* szwModule, const char* szFile, int nLine,
                  int nSeverity) noexcept;

/// Waits for the running reports, then makes `pReporter` (null: none) the process's. The caller keeps it alive until
/// it is replaced. Does nothing while the runtime base is stopped.
void ZQSTD_SetGlobalReporter(ZQSTD::Reporter* pReporter) noexcept;
ZQSTD::Reporter* ZQSTD_GetGlobalReporter() noexcept;
