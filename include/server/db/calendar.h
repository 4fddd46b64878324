#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "std/time/precise_time.h"

/// The calendar of database values: Gregorian, UTC, the years 0001 to 9999.
namespace ZQDB {

struct CivilTime {
    int year, month, day, hour, minute, second;
};

/// Empty for a moment outside those years.
std::optional<CivilTime> ToCivilTime(int64_t seconds);

/// Reads exactly "YYYY-MM-DD hh:mm:ss", perhaps with a fraction, which is cut to milliseconds. Empty for any other
/// text and for a day or an hour that does not exist.
std::optional<ZQSTD::precise_time_t> ParseDateTime(std::string_view text);

}  // namespace ZQDB
