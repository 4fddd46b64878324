#pragma once

#include <cstdint>

namespace ZQSTD {

/// A moment in UTC. The seconds since 1970 are rounded down, so the milliseconds are 0 to 999 before 1970 too.
struct precise_time_t {
    int64_t seconds = 0;
    int32_t milliseconds = 0;

    bool operator==(const precise_time_t&) const = default;
};

}  // namespace ZQSTD
