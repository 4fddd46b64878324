#pragma once

#include <compare>
#include <string>
#include <string_view>

/// Text encodings. Wide text holds one code point in each `wchar_t`. No conversion fails or stops at a NUL.
namespace platform {

/// Bytes that do not decode become U+DC80..U+DCFF, and those encode as the same bytes again.
/// Any other value that is no Unicode character encodes as U+FFFD.
std::string EncodeUtf8(std::wstring_view text);
std::wstring DecodeUtf8(std::string_view bytes);

/// The length of the character that starts `bytes`, which must not be empty; 0 when it is not well-formed.
size_t DecodeUtf8Character(std::string_view bytes, char32_t& c);

/// True when `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

/// The system code page: the locale's character set, and UTF-8 under the C locale. Undecodable bytes travel as
/// in UTF-8; a character that the set lacks becomes '?'.
std::string EncodeSystem(std::wstring_view text);
std::wstring DecodeSystem(std::string_view bytes);
bool SystemCodePageIsUtf8();

/// UTF-16 with surrogate pairs, for whatever is stored, hashed, ordered or measured. Lone surrogates round-trip.
std::u16string EncodeUtf16(std::wstring_view text);
std::wstring DecodeUtf16(std::u16string_view units);
size_t Utf16Length(std::wstring_view text);

/// Walks a wide text as the units of EncodeUtf16, without a copy.
class Utf16Units {
public:
    explicit Utf16Units(std::wstring_view text) : m_text(text) {}

    bool AtEnd() const { return m_low == 0 && m_text.empty(); }

    /// Not at the end.
    char16_t Next() {
        if (const char16_t low = m_low) {
            m_low = 0;
            return low;
        }
        const auto c = static_cast<char32_t>(m_text.front());
        m_text.remove_prefix(1);
        if (c < kFirstAstral || c > kLastCodePoint)
            return static_cast<char16_t>(c < kFirstAstral ? c : kReplacement);
        m_low = static_cast<char16_t>(kLowSurrogate + (c & 0x3FFU));
        return static_cast<char16_t>(kHighSurrogate + ((c - kFirstAstral) >> 10));
    }

    static constexpr char32_t kHighSurrogate = 0xD800;
    static constexpr char32_t kLowSurrogate = 0xDC00;
    static constexpr char32_t kFirstAstral = 0x10000;
    static constexpr char32_t kLastCodePoint = 0x10FFFF;
    static constexpr char32_t kReplacement = 0xFFFD;

private:
    std::wstring_view m_text;
    char16_t m_low = 0;
};

/// The same as little-endian bytes. An odd last byte is ignored.
std::string EncodeUtf16Le(std::wstring_view text);
std::wstring DecodeUtf16Le(std::string_view bytes);

/// Orders by UTF-16 units, so U+10000 comes before U+FFFD.
std::strong_ordering CompareUtf16(std::wstring_view left, std::wstring_view right);

/// Unicode's simple mappings and classes, the same under every locale.
wchar_t ToUpper(wchar_t c);
wchar_t ToLower(wchar_t c);
bool IsSpace(wchar_t c);
bool IsLetterOrDigit(wchar_t c);

/// strtod as under the C locale.
double ParseDouble(const char* text, const char** end);

/// Makes the user's locale the process's. One that is not installed leaves the C locale.
void UseUserLocale();
std::string LocaleName();
std::string CodePageName();
std::string DecimalSeparator();

}  // namespace platform
