/*
 * Converts between seconds since the Unix epoch and calendar fields, in both directions, for the
 * years 1 to 9999. ToCivilTime splits a count into date and time of day. ParseDateTime goes the
 * other way: it checks the shape of the text first, so that digits can then be read by position,
 * and checks the ranges of the fields last. Both answer input they cannot take with nullopt
 * instead of an error.
 */
#include "server/db/calendar.h"

#include <chrono>

namespace ZQDB {
namespace {

namespace chrono = std::chrono;

constexpr chrono::sys_seconds kFirstMoment = chrono::sys_days(chrono::year(1) / 1 / 1);
// Exclusive: the last second accepted is 9999-12-31 23:59:59.
constexpr chrono::sys_seconds kEndOfTime = chrono::sys_days(chrono::year(10'000) / 1 / 1);

/// A '0' stands for any digit.
constexpr std::string_view kLayout = "0000-00-00 00:00:00";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool FitsLayout(std::string_view text) {
    if (text.size() < kLayout.size())
        return false;
    // Compares just the 19 characters of the layout; whatever follows them is left for
    // Milliseconds to judge.
    for (size_t i = 0; i < kLayout.size(); ++i) {
        if (kLayout[i] == '0' ? !IsDigit(text[i]) : text[i] != kLayout[i])
            return false;
    }
    return true;
}

std::optional<int32_t> Milliseconds(std::string_view fraction) {
    if (fraction.empty())
        return 0;
    if (fraction.size() < 2 || fraction.front() != '.')
        return std::nullopt;
    int32_t milliseconds = 0;
    // The weight falls 100, 10, 1, 0, so digits after the third are still checked but add nothing:
    // ".5" gives 500, and ".1239" gives 123, cut off rather than rounded.
    int32_t weight = 100;
    for (const char c : fraction.substr(1)) {
        if (!IsDigit(c))
            return std::nullopt;
        milliseconds += (c - '0') * weight;
        weight /= 10;
    }
    return milliseconds;
}

}  // namespace

std::optional<CivilTime> ToCivilTime(int64_t seconds) {
    const chrono::sys_seconds moment{chrono::seconds(seconds)};
    if (moment < kFirstMoment || moment >= kEndOfTime)
        return std::nullopt;
    // floor rounds towards the past, which keeps the clock from going negative before 1970: -1
    // gives the midnight of 1969-12-31 and a clock of 86399, that is 23:59:59.
    const chrono::sys_days midnight = chrono::floor<chrono::days>(moment);
    const chrono::year_month_day date(midnight);
    const auto clock = static_cast<int>((moment - midnight).count());
    return CivilTime{.year = static_cast<int>(date.year()),
                     .month = static_cast<int>(static_cast<unsigned>(date.month())),
                     .day = static_cast<int>(static_cast<unsigned>(date.day())),
                     .hour = clock / 3600,
                     .minute = clock / 60 % 60,
                     .second = clock % 60};
}

std::optional<ZQSTD::precise_time_t> ParseDateTime(std::string_view text) {
    if (!FitsLayout(text))
        return std::nullopt;
    const auto pair = [text](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    // The offsets are those of the layout, and the year takes two pairs: "2024" is 20 * 100 + 24.
    const CivilTime civil{pair(0) * 100 + pair(2), pair(5), pair(8), pair(11), pair(14), pair(17)};
    const chrono::year_month_day date = chrono::year(civil.year) / civil.month / civil.day;
    const std::optional<int32_t> milliseconds = Milliseconds(text.substr(kLayout.size()));
    // Year 0 needs its own test, because chrono counts it as a valid year while the range here
    // starts at year 1. A leap second, written as 60, is refused.
    if (!milliseconds || civil.year == 0 || !date.ok() || civil.hour > 23 || civil.minute > 59 || civil.second > 59)
        return std::nullopt;

    const chrono::sys_seconds midnight = chrono::sys_days(date);
    const int clock = civil.hour * 3600 + civil.minute * 60 + civil.second;
    return ZQSTD::precise_time_t{midnight.time_since_epoch().count() + clock, *milliseconds};
}

}  // namespace ZQDB
