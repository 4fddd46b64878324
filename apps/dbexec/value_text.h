#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace DBEXEC2 {

/// The texts of numbers and times in a result file. Each is valid until the next call.
class ValueText {
public:
    explicit ValueText(const std::string& decimalSeparator);

    template <class Integer>
    std::string_view FormatInteger(Integer value) {
        return {m_buffer, std::to_chars(m_buffer, std::end(m_buffer), value).ptr};
    }

    /// Six decimals.
    std::string_view FormatReal(double value);

    /// Six decimals of an exact number such as "-12.5", a half rounded away from zero as the servers do.
    std::string_view FormatDecimal(std::string_view exact);

    /// Seconds since 1970 as "1970-01-01T00:00:00Z".
    std::string_view FormatTime(int64_t seconds);

private:
    std::string_view WithSeparator(std::string_view dotted);

    std::string m_separator;
    char m_buffer[320];  // the largest double has 309 digits before its fraction
    std::string m_decimal;
    std::string m_localized;
};

}  // namespace DBEXEC2
