/*
 * Writes numbers and times as text into buffers that the object reuses from call to call. Reals
 * and decimals get six places and then pass through WithSeparator, which puts the configured
 * separator in place of the point; times and integers skip it. As the buffers are shared by the
 * methods, one object serves one value at a time and one thread.
 */
#include "apps/dbexec/value_text.h"

#include "server/db/calendar.h"
#include "std/conv/conv.h"
#include "std/err/error.h"

namespace DBEXEC2 {
namespace {

constexpr size_t kDecimals = 6;

/// Adds one to the last digit of a number.
void Increment(std::string& number) {
    size_t at = number.size();
    for (; at > 0 && number[at - 1] != '-'; --at) {
        char& digit = number[at - 1];
        if (digit == '9') {
            digit = '0';
        } else if (digit != '.') {
            ++digit;
            return;
        }
    }
    // Reached when every digit was a 9 and is now 0: "-9.999999" has become "-0.000000", and the 1
    // goes in behind the sign to give "-10.000000".
    number.insert(at, 1, '1');
}

char* AppendTwoDigits(char* out, int value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

}  // namespace

ValueText::ValueText(const std::string& decimalSeparator)
    : m_separator(ZQSTD::WideToUtf8(ZQSTD::AnsiToWide(decimalSeparator))) {}

std::string_view ValueText::FormatReal(double value) {
    return WithSeparator(
        {m_buffer, std::to_chars(m_buffer, std::end(m_buffer), value, std::chars_format::fixed, kDecimals).ptr});
}

std::string_view ValueText::FormatDecimal(std::string_view exact) {
    const size_t point = std::min(exact.find('.'), exact.size());
    const size_t length = point + 1 + kDecimals;
    m_decimal = exact.substr(0, length);
    m_decimal.resize(length, '0');
    m_decimal[point] = '.';
    // Only the first dropped digit decides: "0.1234565" is cut to "0.123456" and its '5' raises
    // that to "0.123457". Increment works on the digits alone, so a negative number moves away
    // from zero too.
    if (exact.size() > length && exact[length] >= '5')
        Increment(m_decimal);
    return WithSeparator(m_decimal);
}

std::string_view ValueText::FormatTime(int64_t seconds) {
    const std::optional<ZQDB::CivilTime> time = ZQDB::ToCivilTime(seconds);
    if (!time)
        ZQSTD_THROW_TEXT(ZQSTD::ErrTooLarge, L"The time %lld has no four-digit year", seconds);

    // The year goes out in two halves, 1970 as 19 and 70, because AppendTwoDigits holds only for 0
    // to 99.
    const std::pair<int, char> parts[] = {{time->year % 100, '-'}, {time->month, '-'},  {time->day, 'T'},
                                          {time->hour, ':'},       {time->minute, ':'}, {time->second, 'Z'}};
    char* next = AppendTwoDigits(m_buffer, time->year / 100);
    for (const auto& [value, mark] : parts) {
        next = AppendTwoDigits(next, value);
        *next++ = mark;
    }
    return {m_buffer, next};
}

std::string_view ValueText::WithSeparator(std::string_view dotted) {
    const size_t point = m_separator == "." ? std::string_view::npos : dotted.find('.');
    if (point == std::string_view::npos)
        return dotted;
    return m_localized.assign(dotted).replace(point, 1, m_separator);
}

}  // namespace DBEXEC2
