/*
 * Turns the number texts of a server into typed values without losing digits where it can.
 * DecodeNumber sends integer types to DecodeInteger, which tries ever looser readings, and
 * DecodeDecimal keeps the digits of a plain decimal as text. Whatever fits none of these ends in
 * ParseServerDouble, which raises the error for a text that is no number. Borrowed results point
 * into the text given, so it must outlive them.
 */
#include "server/db/backend/decode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "std/err/error.h"
#include "std/strings/numbers.h"

namespace ZQDB {
namespace {

template <class Number>
bool ParseWhole(std::string_view text, Number& number) {
    // from_chars is content with a leading number, so the end is compared as well: "12abc" stops
    // at 'a' and is refused.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPlainDecimal(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    // Digits are required on both sides of a point: "-12.50" passes, while "1.", ".5", "+1" and
    // "1e5" do not and are read as doubles. Without a point, substr takes the whole text.
    const size_t point = text.find('.');
    return IsDigits(text.substr(0, point)) && (point == std::string_view::npos || IsDigits(text.substr(point + 1)));
}

// Widens step by step until the value fits: 300 as dbvtInt8 becomes dbvtInt16, and so does 2 as
// dbvtBool. A negative value climbs through the unsigned types and ends as dbvtInt64.
dbvalue_type_t TypeThatHolds(int64_t value, dbvalue_type_t usual) {
    switch (usual) {
    case dbvtBool:
        return value == 0 || value == 1 ? usual : TypeThatHolds(value, dbvtInt16);
    case dbvtInt8:
        return std::in_range<int8_t>(value) ? usual : TypeThatHolds(value, dbvtInt16);
    case dbvtInt16:
        return std::in_range<int16_t>(value) ? usual : TypeThatHolds(value, dbvtInt32);
    case dbvtInt32:
        return std::in_range<int32_t>(value) ? usual : dbvtInt64;
    case dbvtUInt8:
        return std::in_range<uint8_t>(value) ? usual : TypeThatHolds(value, dbvtUInt16);
    case dbvtUInt16:
        return std::in_range<uint16_t>(value) ? usual : TypeThatHolds(value, dbvtUInt32);
    case dbvtUInt32:
        return std::in_range<uint32_t>(value) ? usual : TypeThatHolds(value, dbvtUInt64);
    case dbvtUInt64:
        return value >= 0 ? usual : dbvtInt64;
    default:
        return dbvtInt64;
    }
}

void DecodeInteger(std::string_view text, dbvalue_type_t usual, ValueData& data) {
    if (int64_t value = 0; ParseWhole(text, value))
        return data.SetInteger(value, TypeThatHolds(value, usual));
    // Reached by whole numbers above the signed range. The cast keeps the bits, so
    // 18446744073709551615 is passed as -1, and dbvtUInt64 is needed to read it back.
    if (uint64_t value = 0; ParseWhole(text, value))
        return data.SetInteger(static_cast<int64_t>(value), dbvtUInt64);
    if (!IsPlainDecimal(text))
        return data.SetDouble(ParseServerDouble(text));

    // "12.00" is decoded again as "12" and stays an integer, "12.5" becomes a decimal, and a whole
    // number beyond 64 bits stays a text. The second call has no point left, so it goes no deeper.
    const size_t point = text.find('.');
    if (point == std::string_view::npos)
        data.BorrowUtf8(text);
    else if (text.find_first_not_of('0', point + 1) == std::string_view::npos)
        DecodeInteger(text.substr(0, point), usual, data);
    else
        data.BorrowDecimal(text);
}

}  // namespace

void ThrowInvalidData() {
    ZQSTD_ThrowAssertionFailed(__FILE__, __LINE__, R"(!"Invalid data came from Db server")");
}

void DecodeNumber(std::string_view text, dbvalue_type_t type, ValueData& data) {
    // A dbvtSingle whose value does not fit a float, such as 1e300, falls through and becomes a
    // double.
    if (KindOf(type) == ValueKind::Numeric)
        DecodeInteger(text, type, data);
    else if (float single = 0; type == dbvtSingle && ParseWhole(text, single))
        data.SetDouble(single, dbvtSingle);
    else
        data.SetDouble(ParseServerDouble(text));
}

void DecodeDecimal(std::string_view text, ValueData& data) {
    if (IsPlainDecimal(text))
        data.BorrowDecimal(text);
    else
        data.SetDouble(ParseServerDouble(text));
}

double ParseServerDouble(std::string_view text) {
    double value = 0;
    if (ParseWhole(text, value))
        return value;

    // from_chars does not tell an underflow from an overflow, and knows no decimal comma.
    const std::string terminated(text);
    const char* stop = nullptr;
    // The copy supplies the terminator that a string_view lacks.
    value = ZQSTD::ParseDoubleA(terminated.c_str(), &stop);
    // An empty text needs its own test, since parsing it can stop right at its end. An infinity
    // here comes from an overflow: the words for it were already accepted by from_chars above.
    if (text.empty() || stop != terminated.c_str() + terminated.size() || !std::isfinite(value))
        ThrowInvalidData();
    return value;
}

}  // namespace ZQDB
