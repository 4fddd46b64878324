#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "std/conv/conv.h"
#include "std/rpt/reporter.h"

namespace support {

/// The global reporter for a scope.
class ReportCapture final : public ZQSTD::Reporter {
public:
    struct Event {
        std::string text;  ///< In UTF-8.
        std::wstring module;
        int severity;
    };

    ReportCapture() { ZQSTD_SetGlobalReporter(this); }
    ~ReportCapture() override { ZQSTD_SetGlobalReporter(m_previous); }

    std::vector<Event> All() const {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<Event> From(std::wstring_view module) const {
        std::vector<Event> events = All();
        std::erase_if(events, [module](const Event& event) { return event.module != module; });
        return events;
    }

private:
    void Report(const wchar_t* szwText, int, const wchar_t* szwModule, const char*, int, int nSeverity) override {
        const std::lock_guard lock(m_mutex);
        m_events.push_back({ZQSTD::WideToUtf8(szwText), ZQSTD::OrEmpty(szwModule), nSeverity});
    }

    ZQSTD::Reporter* m_previous = ZQSTD_GetGlobalReporter();
    mutable std::mutex m_mutex;
    mutable std::vector<Event> m_events;  // Filled also when the capture was declared const.
};

}  // namespace support
