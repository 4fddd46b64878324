/*
 * Checks how text from a server becomes typed numbers and times, at the edges of each range.
 * Numbers must keep their value even if the type has to change, and text that is no number or no
 * full date must be refused rather than half read.
 */
#include "server/db/backend/decode.h"

#include <gmock/gmock.h>

#include <cmath>

#include "server/db/calendar.h"
#include "tests/support/errors.h"

namespace ZQDB {
namespace {

TEST(DecodeNumber, WidensTheTypeRatherThanChangeTheNumber) {
    const struct {
        const char* text;
        // The type expected of the column and the one that results. 128 is too big for Int8 and
        // becomes Int16; -3 fits no unsigned type and becomes Int64.
        dbvalue_type_t usual, type;
        // Integer() reads the 64 bits as signed, so 18446744073709551615 shows as -1 although its
        // type is UInt64.
        int64_t number;
    } cases[] = {
        {"1", dbvtBool, dbvtBool, 1},
        {"-1", dbvtBool, dbvtInt16, -1},
        {"127", dbvtInt8, dbvtInt8, 127},
        {"128", dbvtInt8, dbvtInt16, 128},
        {"32768", dbvtInt16, dbvtInt32, 32768},
        {"-2147483649", dbvtInt32, dbvtInt64, -2147483649},
        {"256", dbvtUInt8, dbvtUInt16, 256},
        {"4294967295", dbvtUInt16, dbvtUInt32, 4294967295},
        {"4294967296", dbvtUInt32, dbvtUInt64, 4294967296},
        {"-3", dbvtUInt32, dbvtInt64, -3},
        {"18446744073709551615", dbvtInt32, dbvtUInt64, -1},
        {"12.00", dbvtInt32, dbvtInt32, 12},
    };
    for (const auto& [text, usual, type, number] : cases) {
        ValueData data;
        DecodeNumber(text, usual, data);
        EXPECT_EQ(data.Type(), type) << text;
        EXPECT_EQ(data.Integer(), number) << text;
    }
}

TEST(DecodeNumber, KeepsTheDigitsThatNoIntegerHolds) {
    ValueData data;
    DecodeNumber("-12.75", dbvtInt32, data);
    EXPECT_EQ(data.Type(), dbvtDouble);
    EXPECT_EQ(data.Bytes(), "-12.75");
    EXPECT_EQ(data.Double(), -12.75);
    // This is 2^64, one more than the widest integer holds, so the digits stay as text instead of
    // being rounded to a double.
    DecodeNumber("18446744073709551616", dbvtInt64, data);
    EXPECT_EQ(data.Type(), dbvtNVarChar);
    EXPECT_EQ(data.Wstring(), L"18446744073709551616");
}

TEST(DecodeNumber, RefusesWhatIsNoNumber) {
    ValueData data;
    for (const char* text : {"", "abc", "12x", "1.2.3", "1e999"}) {
        for (const dbvalue_type_t type : {dbvtInt64, dbvtSingle, dbvtDouble})
            EXPECT_ERROR(ZQSTD::ErrAssertionFailed, DecodeNumber(text, type, data)) << text;
    }
    // A number too small for a double becomes 0, whereas 1e999, too large for one, is refused
    // above.
    EXPECT_EQ(ParseServerDouble("1e-999"), 0);
    EXPECT_EQ(ParseServerDouble("-Infinity"), -INFINITY);
}

TEST(Calendar, CoversTheYearsOfFourDigits) {
    constexpr int64_t kFirst = -62'135'596'800;
    constexpr int64_t kLast = 253'402'300'799;
    EXPECT_EQ(ParseDateTime("0001-01-01 00:00:00"), (ZQSTD::precise_time_t{kFirst, 0}));
    // Microseconds are cut, not rounded: .999999 gives 999 ms, where rounding up would carry into
    // year 10000.
    EXPECT_EQ(ParseDateTime("9999-12-31 23:59:59.999999"), (ZQSTD::precise_time_t{kLast, 999}));
    EXPECT_THAT(*ToCivilTime(kFirst), testing::FieldsAre(1, 1, 1, 0, 0, 0));
    // Seconds before 1970 must round down to the day before, not towards zero.
    EXPECT_THAT(*ToCivilTime(-1), testing::FieldsAre(1969, 12, 31, 23, 59, 59));
    // One second past either end, and the extremes of the integer, give no value instead of
    // overflowing.
    for (const int64_t seconds : {kFirst - 1, kLast + 1, INT64_MIN, INT64_MAX})
        EXPECT_FALSE(ToCivilTime(seconds));
    for (const char* text : {"0000-00-00 00:00:00", "2023-02-29 00:00:00", "2024-01-01 24:00:00", "2024-01-01",
                             "2024-01-01 00:00:00.", "2024-01-01 00:00:00.5 BC", "2024-01-01 00:00:00+02"})
        EXPECT_FALSE(ParseDateTime(text)) << text;
}

}  // namespace
}  // namespace ZQDB
