#pragma once

#include <cstdint>
#include <optional>

namespace platform {

/// Nanoseconds of a clock that never steps and stands still while the machine is suspended.
uint64_t MonotonicNanoseconds();

/// Milliseconds since 1970, UTC.
int64_t UnixMilliseconds();

struct CpuTimes {
    int64_t userMs = 0;
    int64_t kernelMs = 0;
};
CpuTimes ThreadCpuTimes();

struct LocalTime {
    int year, month, day, hour, minute, second;
    bool daylightSaving;
    int32_t utcOffsetSeconds;
};

/// Empty when `seconds` has no form in the local time zone.
std::optional<LocalTime> ToLocalTime(int64_t seconds);

/// The seconds since 1970 of a date and time of day in the local zone's standard time, or -1. A field beyond its
/// range carries over.
int64_t FromLocalStandardTime(const LocalTime& time);

}  // namespace platform
