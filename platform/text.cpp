#include "platform/text.h"

#include "platform/process.h"

#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace platform {
namespace {

constexpr char32_t kHighSurrogate = Utf16Units::kHighSurrogate;
constexpr char32_t kLowSurrogate = Utf16Units::kLowSurrogate;
constexpr char32_t kFirstAstral = Utf16Units::kFirstAstral;
constexpr char32_t kLastCodePoint = Utf16Units::kLastCodePoint;
constexpr char32_t kReplacement = Utf16Units::kReplacement;

bool IsSurrogate(char32_t c) {
    return (c & ~0x7FFU) == kHighSurrogate;
}

bool IsEscapedByte(char32_t c) {
    return (c & ~0x7FU) == kLowSurrogate + 0x80;
}

wchar_t EscapeByte(char byte) {
    return static_cast<wchar_t>(kLowSurrogate + static_cast<uint8_t>(byte));
}

/// The length of the well-formed sequence of two or more bytes that starts `bytes`, or 0.
size_t DecodeSequence(std::string_view bytes, char32_t& c) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, kFirstAstral};
    const auto lead = static_cast<uint8_t>(bytes[0]);
    const size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > bytes.size())
        return 0;
    c = lead & (0x7FU >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (next & 0x3FU);
    }
    return c >= kSmallest[length] && c <= kLastCodePoint && !IsSurrogate(c) ? length : 0;
}

void AppendSequence(std::string& out, char32_t c) {
    const int trailing = c < 0x800 ? 1 : c < kFirstAstral ? 2 : 3;
    out += static_cast<char>(0xFF80U >> trailing | c >> (6 * trailing));
    for (int i = trailing - 1; i >= 0; --i)
        out += static_cast<char>(0x80U | (c >> (6 * i) & 0x3FU));
}

/// Loaded on the first character outside ASCII. Null on a system without it, where only ASCII has cases.
locale_t UnicodeLocale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

bool NeedsUnicodeTables(wchar_t c) {
    return c >= 0x80 && UnicodeLocale();
}

}  // namespace

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wide : text) {
        const auto c = static_cast<char32_t>(wide);
        if (c < 0x80 || IsEscapedByte(c))
            out += static_cast<char>(c);
        else
            AppendSequence(out, IsSurrogate(c) || c > kLastCodePoint ? kReplacement : c);
    }
    return out;
}

size_t DecodeUtf8Character(std::string_view bytes, char32_t& c) {
    c = static_cast<uint8_t>(bytes.front());
    return c < 0x80 ? 1 : DecodeSequence(bytes, c);
}

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring out(bytes.size(), L'\0');
    size_t count = 0;
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8Character(bytes.substr(i), c);
        out[count++] = length ? static_cast<wchar_t>(c) : EscapeByte(bytes[i]);
        i += std::max<size_t>(length, 1);
    }
    out.resize(count);
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8Character(bytes.substr(i), c);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool SystemCodePageIsUtf8() {
    const std::string_view name = ::nl_langinfo(CODESET);
    return name == "UTF-8" || name == "ANSI_X3.4-1968";
}

std::string EncodeSystem(std::wstring_view text) {
    if (SystemCodePageIsUtf8())
        return EncodeUtf8(text);
    std::string out;
    std::mbstate_t state{};
    for (const wchar_t c : text) {
        char bytes[MB_LEN_MAX];
        if (IsEscapedByte(static_cast<char32_t>(c))) {
            out += static_cast<char>(c);
        } else if (const size_t length = std::wcrtomb(bytes, c, &state); length <= sizeof bytes) {
            out.append(bytes, length);
        } else {
            out += '?';
            state = {};
        }
    }
    return out;
}

std::wstring DecodeSystem(std::string_view bytes) {
    if (SystemCodePageIsUtf8())
        return DecodeUtf8(bytes);
    std::wstring out;
    std::mbstate_t state{};
    while (!bytes.empty()) {
        wchar_t c = 0;
        size_t length = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
        if (length > bytes.size()) {
            c = EscapeByte(bytes.front());
            length = 1;
            state = {};
        }
        out += c;
        bytes.remove_prefix(std::max<size_t>(length, 1));
    }
    return out;
}

std::u16string EncodeUtf16(std::wstring_view text) {
    // Sized once, so that a secret leaves no outgrown copy behind.
    std::u16string out;
    out.reserve(Utf16Length(text));
    for (Utf16Units units(text); !units.AtEnd();)
        out += units.Next();
    return out;
}

std::wstring DecodeUtf16(std::u16string_view units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if ((c & ~0x3FFU) == kHighSurrogate && i + 1 < units.size() && (units[i + 1] & ~0x3FFU) == kLowSurrogate)
            c = kFirstAstral + ((c & 0x3FFU) << 10 | (units[++i] & 0x3FFU));
        out += static_cast<wchar_t>(c);
    }
    return out;
}

size_t Utf16Length(std::wstring_view text) {
    size_t length = 0;
    for (Utf16Units units(text); !units.AtEnd(); units.Next())
        ++length;
    return length;
}

std::string EncodeUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(2 * text.size());
    for (Utf16Units units(text); !units.AtEnd();) {
        const char16_t unit = units.Next();
        out += static_cast<char>(unit);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::wstring DecodeUtf16Le(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    std::wstring text = DecodeUtf16(units);
    // Stored passwords come this way.
    WipeMemory(units.data(), units.size() * sizeof(char16_t));
    return text;
}

std::strong_ordering CompareUtf16(std::wstring_view left, std::wstring_view right) {
    Utf16Units a(left);
    Utf16Units b(right);
    while (!a.AtEnd() && !b.AtEnd()) {
        if (const auto order = a.Next() <=> b.Next(); std::is_neq(order))
            return order;
    }
    return b.AtEnd() <=> a.AtEnd();
}

wchar_t ToUpper(wchar_t c) {
    if (NeedsUnicodeTables(c))
        return static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), UnicodeLocale()));
    return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
}

wchar_t ToLower(wchar_t c) {
    if (NeedsUnicodeTables(c))
        return static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), UnicodeLocale()));
    return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
}

bool IsSpace(wchar_t c) {
    if (NeedsUnicodeTables(c))
        return ::iswspace_l(static_cast<wint_t>(c), UnicodeLocale()) != 0;
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

double ParseDouble(const char* text, const char** end) {
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return ::strtod_l(text, const_cast<char**>(end), classic);
}

bool IsLetterOrDigit(wchar_t c) {
    if (NeedsUnicodeTables(c))
        return ::iswalnum_l(static_cast<wint_t>(c), UnicodeLocale()) != 0;
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

void UseUserLocale() {
    // One missing category, as ssh often forwards, must not cost the character set.
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_CTYPE, "");
}

std::string LocaleName() {
    return std::setlocale(LC_ALL, nullptr);
}

std::string CodePageName() {
    return SystemCodePageIsUtf8() ? "UTF-8" : ::nl_langinfo(CODESET);
}

std::string DecimalSeparator() {
    return ::nl_langinfo(RADIXCHAR);
}

}  // namespace platform
