/*
 * Reads the system's clocks and the thread's CPU times, and converts between Unix seconds and
 * local calendar time.
 */
#include "platform/clock.h"

#include <sys/resource.h>

#include <chrono>
#include <ctime>

namespace platform {
namespace {

int64_t ToMilliseconds(const timeval& time) {
    return time.tv_sec * 1000 + time.tv_usec / 1000;
}

}  // namespace

uint64_t MonotonicNanoseconds() {
    return static_cast<uint64_t>(std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count());
}

int64_t UnixMilliseconds() {
    // floor rounds down before 1970 as well, where a plain duration cast would round towards zero.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CpuTimes ThreadCpuTimes() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {ToMilliseconds(usage.ru_utime), ToMilliseconds(usage.ru_stime)};
}

std::optional<LocalTime> ToLocalTime(int64_t seconds) {
    const std::time_t time = seconds;
    std::tm parts{};
    ::tzset();
    // The year test keeps the addition of 1900 below within int32_t.
    if (!::localtime_r(&time, &parts) || parts.tm_year > INT32_MAX - 1900)
        return std::nullopt;
    return LocalTime{.year = parts.tm_year + 1900,
                     .month = parts.tm_mon + 1,
                     .day = parts.tm_mday,
                     .hour = parts.tm_hour,
                     .minute = parts.tm_min,
                     .second = parts.tm_sec,
                     .daylightSaving = parts.tm_isdst > 0,
                     .utcOffsetSeconds = static_cast<int32_t>(parts.tm_gmtoff)};
}

// tm_isdst stays 0, so mktime takes the fields as standard time even in summer; daylightSaving and
// utcOffsetSeconds of the argument are not read. Fields out of range are carried over, and -1
// means failure but is also one second before 1970.
int64_t FromLocalStandardTime(const LocalTime& time) {
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    return std::mktime(&parts);
}

}  // namespace platform
