#pragma once

#include <cstdint>
#include <string>

/// Milliseconds of a clock that never steps or wraps, for every interval and time-out.
uint64_t ZQSTD_GetTickCount64();

/// Its low 32 bits.
uint32_t ZQSTD_GetTickCount();

/// The time since 1970, UTC. From 2,115,947,648 seconds on (a year before signed 32-bit seconds run out) the seconds
/// are left as the caller set them and the milliseconds are 0.
void ZQSTD_GetSystemTimeMs(uint32_t* seconds, uint32_t* milliseconds);

namespace ZQSTD {

/// The source of the tick counts above.
class TickCount {
public:
    virtual ~TickCount() = default;
    virtual uint64_t GetTicks64() = 0;
    virtual uint32_t GetTicks32() { return static_cast<uint32_t>(GetTicks64()); }

    /// ZQSTD_Sleep asks this first. A source that moves its own time forward answers true, and nobody sleeps.
    virtual bool Skip(uint32_t /*ms*/) { return false; }
};

TickCount& GetTickSource();

/// Puts another source in place of the system's, or that one back (null). The caller keeps it alive meanwhile.
void SetTickSource(TickCount* source);

/// The source of ZQSTD_GetSystemTimeMs, so that a test can stand at any date.
class WallClock {
public:
    virtual ~WallClock() = default;

    /// Milliseconds since 1970, UTC.
    virtual int64_t GetUnixMs() = 0;
};

/// Puts another wall clock in place of the system's, or that one back (null). The caller keeps it alive meanwhile.
void SetWallClock(WallClock* clock);

/// "dd-mm-yyyy hh:mm:ss" in local time; empty for -1 and for a time without such a form.
std::wstring Time2Str(int64_t seconds);

}  // namespace ZQSTD
