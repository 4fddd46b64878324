/*
 * Checks the split of wall time into 32-bit seconds and milliseconds, first with a replaceable
 * clock fixed at chosen moments and then against the system clock.
 */
#include "std/time/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ZQSTD {
namespace {

/// Stands at one moment for a scope.
class FixedWallClock final : public WallClock {
public:
    // Installs itself for the whole process, and the destructor goes back to no replacement rather
    // than to an earlier clock, so two must not be nested.
    explicit FixedWallClock(int64_t unixMs) : m_unixMs(unixMs) { SetWallClock(this); }
    ~FixedWallClock() override { SetWallClock(nullptr); }

    int64_t GetUnixMs() override { return m_unixMs; }

private:
    int64_t m_unixMs;
};

constexpr uint32_t kUntouched = 77;

TEST(SystemTime, GivesSecondsAndMillisecondsUntilAYearBeforeTheSigned32BitLimit) {
    struct Case {
        int64_t unixMs;
        uint32_t seconds, milliseconds;
    };
    // The cut-off is 2^31 seconds less 365 days: 2147483648 - 31536000 = 2115947648. From there
    // on, and before 1970, the seconds stay untouched while the milliseconds are set to 0.
    const Case cases[] = {
        {0, 0, 0},
        {1'700'000'000'123, 1'700'000'000, 123},
        {2'115'947'647'999, 2'115'947'647, 999},
        {2'115'947'648'000, kUntouched, 0},  // 2037-01-19 03:14:08
        {2'147'483'648'001, kUntouched, 0},  // 2038-01-19 03:14:08
        {4'294'967'296'500, kUntouched, 0},  // past unsigned 32-bit seconds
        {-1, kUntouched, 0},                 // before 1970
    };
    for (const auto& [unixMs, seconds, milliseconds] : cases) {
        const FixedWallClock clock(unixMs);
        uint32_t outSeconds = kUntouched;
        uint32_t outMilliseconds = kUntouched;
        ZQSTD_GetSystemTimeMs(&outSeconds, &outMilliseconds);
        EXPECT_EQ(outSeconds, seconds) << unixMs;
        EXPECT_EQ(outMilliseconds, milliseconds) << unixMs;
    }
}

TEST(SystemTime, FollowsTheSystemClockWithoutASeam) {
    uint32_t seconds = 0;
    // Starts out of range, so an output that was never written fails the last check.
    uint32_t milliseconds = 1000;
    ZQSTD_GetSystemTimeMs(&seconds, &milliseconds);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A second may turn over between the two readings.
    EXPECT_LE(now - seconds, 1);
    EXPECT_LT(milliseconds, 1000U);
}

}  // namespace
}  // namespace ZQSTD
