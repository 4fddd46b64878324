/*
 * Checks the printf-like formatter of the trace, which knows the type of each argument and so need
 * not trust the format string. One table holds formats that work, the other those that fail, and
 * both go through a helper that turns an exception into text to compare.
 */
#include "std/trc/format.h"

#include <gmock/gmock.h>

namespace ZQSTD {
namespace {

struct Case {
    const wchar_t* format;
    std::vector<TraceArg> args;
    std::wstring expected;
};

/// What was formatted, with the diagnostic behind it when the format failed.
std::wstring Attempt(const Case& test) {
    std::wstring text;
    try {
        AppendFormatted(text, test.format, test.args);
    } catch (const TraceError& error) {
        // Added to what was already there, so a row also shows how far formatting got: "%d %d"
        // with one argument gives "1 " and then the error.
        text += Format(L"%s", error.what());
    }
    return text;
}

TEST(Format, PrintsEachArgumentByItsOwnType) {
    // The argument decides whether text is wide or narrow, so "%hs" prints a wide string
    // correctly. Integers are cut to the size the format names: 0x18000 under "%hd" keeps 0x8000,
    // which is -32768. Pointers print as 16 digits even under "%x". Surplus arguments are ignored.
    // The last two rows are the largest width and precision accepted, 199 and 39.
    const Case cases[] = {
        {L"%s|%hs|%ls|%S", {L"ж", L"wide", "ж", "narrow"}, L"ж|wide|ж|narrow"},
        {L"%d %u %d", {int64_t{0x1'FFFF'FFFE}, -1, true}, L"-2 4294967295 1"},
        {L"%I64d %llu %zu",
         {INT64_MIN, UINT64_MAX, size_t{1} << 40},
         L"-9223372036854775808 18446744073709551615 1099511627776"},
        {L"%hd %hhx %I32X %ld", {0x18000, 0x1FF, 255U, -7}, L"-32768 ff FF -7"},
        {L"0x%010x|%+d|%-4d|%*d", {26U, 5, 7, 5, 42}, L"0x000000001a|+5|7   |   42"},
        {L"%5.2f %lf %g", {3.14159, 1.5F, 1e100}, L" 3.14 1.500000 1e+100"},
        {L"[%6ls][%-3s][%.2s]", {L"ab", "x", L"abc"}, L"[    ab][x  ][ab]"},
        {L"%c%C", {'a', L'😀'}, L"a😀"},
        {L"0x%p %x",
         {reinterpret_cast<void*>(0xAB), reinterpret_cast<void*>(1)},
         L"0x00000000000000AB 0000000000000001"},
        {L"100%% %s", {static_cast<const char*>(nullptr), 1}, L"100% (null)"},
        {L"%199d", {1}, std::wstring(198, L' ') + L"1"},
        {L"%.39d", {1}, std::wstring(38, L'0') + L"1"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Attempt(test), test.expected) << test.format;
}

TEST(Format, NamesWhatIsWrongAndReadsNoMissingArgument) {
    const std::wstring end = L"[TRACING] Unexpected end of format string";
    const std::wstring mismatch = L"[TRACING] Argument does not correspond to the <specifier> character";
    // A format that ends early, or asks for an argument that isn't there, raises an error instead
    // of reading on. Sizes are checked upwards only: "%lld" refuses an int, while "%d" in the
    // table above cuts a 64-bit value. A number isn't taken for a character, nor a pointer to some
    // other object for text. Width 200 and precision 40 are one past the limits, and a precision
    // of just "." is refused in the same way.
    const Case cases[] = {
        {L"%d %d", {1}, L"1 m_nIndex < m_nSize"},
        {L"a%", {}, L"a" + end},
        {L"%-", {}, end},
        {L"%12", {}, end},
        {L"%.", {}, end},
        {L"%I6", {}, end},
        {L"%lld", {1}, mismatch},
        {L"%d", {"text"}, mismatch},
        {L"%c", {65}, mismatch},
        {L"%s", {&end}, mismatch},
        {L"%p", {L"text"}, mismatch},
        {L"%s", {1}, L"[TRACING] Argument of pointer type is expected"},
        {L"%f", {1}, L"[TRACING] Argument of type 'double' is expected"},
        {L"%Lf", {1.0}, L"[TRACING] Type 'long double' isn't supported"},
        {L"%200d", {1}, L"[TRACING] The <width> sub-specifier is too large"},
        {L"%.40f", {1.0}, L"[TRACING] The <precision> sub-specifier is too large"},
        {L"%.f", {1.0}, L"[TRACING] The <precision> sub-specifier is too large"},
        {L"%*d", {1.0, 1}, L"[TRACING] Invalid <width> sub-specifier"},
        {L"%*d", {-1, 1}, L"[TRACING] Invalid format string"},
        {L"%1234567890d", {1}, L"[TRACING] Too long number in a format string sub-specifier"},
        {L"%I65d", {1}, L"[TRACING] Unexpected character: %I64 is expected"},
        {L"%Id", {1}, L"[TRACING] Unexpected character: either %I64 or %I32 are expected"},
        {L"%n", {&end}, L"[TRACING] Specifier %n isn't supported"},
        {L"%y", {1}, L"[TRACING] Unknown <specifier> character"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Attempt(test), test.expected) << test.format;
}

}  // namespace
}  // namespace ZQSTD
