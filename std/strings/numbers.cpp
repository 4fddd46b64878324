/*
 * Converts text to numbers, and 32-bit integers to text. The integer parsers return false for
 * empty, partly numeric or out-of-range text and then leave the caller's value untouched. The
 * floating-point parsers report where they stopped instead, and accept a comma as the decimal
 * sign.
 */
#include "std/strings/numbers.h"

#include <cerrno>
#include <cwchar>

#include "std/conv/conv.h"

namespace ZQSTD {
namespace {

template <class T>
bool ParseWhole(const wchar_t* text, T (*convert)(const wchar_t*, wchar_t**, int), T& value) {
    if (IsEmpty(text))
        return false;
    wchar_t* end = nullptr;
    // The conversion sets errno on overflow but does not clear it on success, so an old ERANGE
    // would look like a failure. Base 0 reads "0x1F" as 31 and "010" as 8.
    errno = 0;
    value = convert(text, &end, 0);
    return *end == L'\0' && errno != ERANGE;
}

template <class T>
bool ParseInRange(const wchar_t* text, long long smallest, long long largest, T* value) {
    long long parsed = 0;
    if (!ParseWhole(text, std::wcstoll, parsed) || parsed < smallest || parsed > largest)
        return false;
    *value = static_cast<T>(parsed);
    return true;
}

}  // namespace

bool ParseInt32(const wchar_t* text, int32_t* value) {
    return ParseInRange(text, INT32_MIN, INT32_MAX, value);
}

bool ParseUInt32(const wchar_t* text, uint32_t* value) {
    // Negative text is accepted and wraps in the cast: "-1" gives 4294967295.
    return ParseInRange(text, -static_cast<long long>(UINT32_MAX), UINT32_MAX, value);
}

bool ParseUInt64(const wchar_t* text, uint64_t* value) {
    unsigned long long parsed = 0;
    if (!ParseWhole(text, std::wcstoull, parsed))
        return false;
    *value = parsed;
    return true;
}

std::wstring Int2WStr(int32_t value) {
    return std::to_wstring(value);
}

double ParseDoubleA(const char* text, const char** end) {
    const char* stop = text;
    double value = platform::ParseDouble(text, &stop);
    if (*stop == ',') {
        const ptrdiff_t comma = stop - text;
        std::string dotted = text;
        dotted[static_cast<size_t>(comma)] = '.';
        const char* dottedStop = nullptr;
        // "3,14" stops at the comma first; the retry reads 4 characters, more than 1 + 1, and
        // gives 3.14. "1, 2" stays 1, with the stop on the comma.
        const double dottedValue = platform::ParseDouble(dotted.c_str(), &dottedStop);
        // "1." is a number too, so only digits behind the comma show that it belongs to the number.
        if (const ptrdiff_t length = dottedStop - dotted.c_str(); length > comma + 1) {
            value = dottedValue;
            stop = text + length;
        }
    }
    if (end)
        *end = stop;
    return value;
}

double ParseDoubleW(const wchar_t* text, const wchar_t** end) {
    std::string ascii;
    for (const wchar_t* next = text; *next > 0 && *next < 0x80; ++next)
        ascii += static_cast<char>(*next);
    const char* stop = nullptr;
    const double value = ParseDoubleA(ascii.c_str(), &stop);
    // One byte was copied per wide character, so the offset holds in `text` too.
    if (end)
        *end = text + (stop - ascii.c_str());
    return value;
}

}  // namespace ZQSTD
