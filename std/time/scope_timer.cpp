/*
 * Measures the wall-clock and CPU time a thread spends between two calls and traces both ends.
 * StartMeasureI stores the starting counters in the record, and EndMeasureI subtracts them from
 * fresh readings, so both must run on the same thread. Exceptions are traced and do not leave
 * either function.
 */
#include "std/time/scope_timer.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "std/err/catch.h"
#include "std/strings/strings.h"
#include "std/thrstore/thread_store.h"

namespace ZQDBG {
namespace {

constexpr size_t kLongestName = 3840;

std::wstring ShownName(ZQSTD::TraceArg name) {
    return ZQSTD::TruncateString(ZQSTD::Format(L"%ls", name), kLongestName);
}

// CPU time as a share of elapsed time: 30 ms in 40 ms gives 75. Coarse CPU counters may exceed a
// short interval, so 16 ms in 10 ms gives 100, not 160. The first test avoids dividing by zero.
int FullLoadPercent(int64_t cpuMs, double elapsedMs) {
    if (elapsedMs <= 1e-11)
        return 0;
    return static_cast<int>(std::min(100.0, std::round(static_cast<double>(cpuMs) * 100.0 / elapsedMs)));
}

}  // namespace

void GetCurrentThreadTimesMs(int64_t* user, int64_t* kernel) {
    const platform::CpuTimes times = platform::ThreadCpuTimes();
    *user = times.userMs;
    *kernel = times.kernelMs;
}

bool StartMeasureI(const wchar_t* module, ZQSTD::TraceArg name, int level, Measurement& record) noexcept try {
    // The counters are taken before the trace, so the time spent writing this line counts as part
    // of the measurement.
    GetCurrentThreadTimesMs(&record.startUserMs, &record.startKernelMs);
    record.startNs = platform::MonotonicNanoseconds();
    ZQSTD_TRACE(level, module, L"Starting %ls %hs...\n", ShownName(name), ZQTHRREQID::GetTlsReqInfo()->GetText());
    return true;
} catch (...) {
    ZQERR_TRACE_CAUGHT(module);
    return false;
}

void EndMeasureI(const wchar_t* module, ZQSTD::TraceArg name, int level, const Measurement& record,
                 ZQERR::Error* error) noexcept try {
    if (!ZQSTD::IsTraced(level, module))
        return;
    const double elapsedMs = static_cast<double>(platform::MonotonicNanoseconds() - record.startNs) / 1e6;
    const platform::CpuTimes now = platform::ThreadCpuTimes();
    const int64_t userMs = now.userMs - record.startUserMs;
    const int64_t kernelMs = now.kernelMs - record.startKernelMs;
    std::wstring text = ZQSTD::Format(L"...%ls %hs took %lf ms (User: %ld ms, Kernel: %ld ms, FullLoad: %ld %%)",
                                      ShownName(name), ZQTHRREQID::GetTlsReqInfo()->GetText(), elapsedMs, userMs,
                                      kernelMs, FullLoadPercent(userMs + kernelMs, elapsedMs));
    if (error) {
        text += ZQSTD::Format(L" WITH ERROR %d/0x%X '%ls' from %hs@%d", error->GetId(), error->GetSubcode(),
                              error->GetMsg(), error->GetFileName(), error->GetLine());
    }
    // The text goes in as an argument, so a '%' in a name or an error message is not read as a
    // directive.
    ZQSTD_Trace(level, module, L"%ls\n", text);
} catch (...) {
    ZQERR_TRACE_CAUGHT(module);
}

}  // namespace ZQDBG
