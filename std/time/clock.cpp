/*
 * Answers tick and wall-clock queries through two process-wide pointers, falling back to the
 * platform's clocks while a pointer is null. The exported functions read the same pointers, so a
 * replacement changes their results too.
 */
#include "std/time/clock.h"

#include <atomic>
#include <cerrno>

#include "platform/clock.h"
#include "std/base/immortal.h"
#include "std/trc/format.h"

namespace ZQSTD {
namespace {

class SystemTickCount final : public TickCount {
public:
    uint64_t GetTicks64() override { return platform::MonotonicNanoseconds() / 1'000'000; }
};

std::atomic<TickCount*> g_replacement{nullptr};
std::atomic<WallClock*> g_wallClock{nullptr};

/// Past this, seconds since 1970 come within a year of the signed 32-bit limit.
constexpr uint64_t kLastSystemTimeMs = 2'115'947'648'000;

int64_t UnixMilliseconds() {
    // Loaded once, so that the null test and the call see the same pointer even if another thread
    // swaps it between them.
    WallClock* clock = g_wallClock;
    return clock ? clock->GetUnixMs() : platform::UnixMilliseconds();
}

}  // namespace

TickCount& GetTickSource() {
    TickCount* replacement = g_replacement;
    return replacement ? *replacement : Immortal<SystemTickCount>();
}

// Only the pointer is kept, so the source must outlive every use; null brings back the built-in
// one.
void SetTickSource(TickCount* source) {
    g_replacement = source;
}

void SetWallClock(WallClock* clock) {
    g_wallClock = clock;
}

std::wstring Time2Str(int64_t seconds) {
    if (seconds == -1) {
        errno = EINVAL;
        return {};
    }
    const auto time = platform::ToLocalTime(seconds);
    if (!time)
        return {};
    return Format(L"%02d-%02d-%04d %02d:%02d:%02d", time->day, time->month, time->year, time->hour, time->minute,
                  time->second);
}

}  // namespace ZQSTD

uint64_t ZQSTD_GetTickCount64() {
    return ZQSTD::GetTickSource().GetTicks64();
}

uint32_t ZQSTD_GetTickCount() {
    return ZQSTD::GetTickSource().GetTicks32();
}

void ZQSTD_GetSystemTimeMs(uint32_t* seconds, uint32_t* milliseconds) {
    const auto now = static_cast<uint64_t>(ZQSTD::UnixMilliseconds());
    // A negative time becomes a huge unsigned value and fails this test too; *seconds is then left
    // untouched.
    const bool fits = now < ZQSTD::kLastSystemTimeMs;
    if (fits)
        *seconds = static_cast<uint32_t>(now / 1000);
    *milliseconds = fits ? static_cast<uint32_t>(now % 1000) : 0;
}
