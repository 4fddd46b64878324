#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

/// Upper-case digits, padded with zeros to `width`.
struct Hex {
    uint64_t value;
    int width = 1;
};

/// A text built without the heap or the locale, so also in a signal handler. What does not fit is dropped.
template <size_t Capacity>
class FixedText {
public:
    FixedText& operator<<(char c) {
        if (m_size < Capacity)
            m_text[m_size++] = c;
        return *this;
    }

    FixedText& operator<<(std::string_view text) {
        for (const char c : text)
            *this << c;
        return *this;
    }

    FixedText& operator<<(uint64_t number) { return AppendDigits(number, 10, 1); }
    FixedText& operator<<(uint32_t number) { return AppendDigits(number, 10, 1); }
    FixedText& operator<<(Hex number) { return AppendDigits(number.value, 16, number.width); }

    std::string_view View() const { return {m_text, m_size}; }
    const char* CStr() const { return m_text; }

private:
    FixedText& AppendDigits(uint64_t number, unsigned base, int width) {
        if (number >= base || width > 1)
            AppendDigits(number / base, base, width - 1);
        return *this << "0123456789ABCDEF"[number % base];
    }

    char m_text[Capacity + 1] = {};
    size_t m_size = 0;
};

}  // namespace platform
