#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

/// Conversions between wide text and bytes; "ANSI" is the system code page. platform/text.h says what becomes of
/// bytes that do not decode, and has the UTF-16 codec.
namespace ZQSTD {

inline std::string WideToAnsi(std::wstring_view text) {
    return platform::EncodeSystem(text);
}

inline std::wstring AnsiToWide(std::string_view text) {
    return platform::DecodeSystem(text);
}

inline std::string WideToUtf8(std::wstring_view text) {
    return platform::EncodeUtf8(text);
}

inline std::wstring Utf8ToWide(std::string_view text) {
    return platform::DecodeUtf8(text);
}

/// For pointers from callers, where null counts as empty.
inline const wchar_t* OrEmpty(const wchar_t* text) {
    return text ? text : L"";
}

inline const char* OrEmpty(const char* text) {
    return text ? text : "";
}

inline bool IsEmpty(const wchar_t* text) {
    return !text || !*text;
}

/// A writable copy of a text, which stays null when the text was.
class WideCopy {
public:
    explicit WideCopy(const wchar_t* text) {
        if (text)
            m_text = text;
    }

    wchar_t* Get() { return m_text ? m_text->data() : nullptr; }

private:
    std::optional<std::wstring> m_text;
};

/// The order of stored names, for maps and sorting.
struct Utf16Less {
    using is_transparent = void;
    bool operator()(std::wstring_view left, std::wstring_view right) const {
        return std::is_lt(platform::CompareUtf16(left, right));
    }
};

}  // namespace ZQSTD

/// False, with a trace, when the text holds a surrogate or a value above U+10FFFF. A `length` of 0 means up to the
/// terminator.
bool ZQSTD_CheckWChar_t(const wchar_t* text, size_t length = 0);
