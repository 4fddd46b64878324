/*
 * Converts text between the program and a session whose character set is not UTF-8. FindCharset
 * looks up the server's name for the set and opens a converter; AppendUtf8 then decodes what the
 * server sends and Encode prepares what goes to it. Without a converter both let pure ASCII
 * through and raise an error for the rest.
 */
#include "server/db/backend/session_charset.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "std/conv/conv.h"
#include "std/err/error.h"

namespace ZQDB {
namespace {

bool IsAscii(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameName(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    });
}

/// As Unicode writes it: U+00E9.
std::wstring CodePointName(wchar_t c) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<uint32_t>(c), 16).ptr;
    std::wstring name(L"U+");
    // Pads to four digits and leaves longer numbers alone: e9 gets two zeros, while 1f600 gets
    // none and becomes U+1F600.
    name.append(std::max<ptrdiff_t>(0, 4 - (end - digits.data())), L'0');
    for (const char* digit = digits.data(); digit != end; ++digit)
        name += static_cast<wchar_t>(*digit >= 'a' ? *digit - 'a' + 'A' : *digit);
    return name;
}

}  // namespace

void SessionCharset::AppendUtf8(std::string_view bytes, std::string& utf8) const {
    if (m_converter ? m_converter->AppendUtf8(bytes, utf8) : IsAscii(bytes)) {
        if (!m_converter)
            utf8 += bytes;
        return;
    }
    // Without a converter this raises the error that fits, and the line below is not reached. With
    // one it returns, and the bytes themselves are at fault.
    RefuseUnlessFollowed();
    ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                L"The server sent text that is not valid in its character set '" + m_name + L"'");
}

std::string SessionCharset::Encode(std::wstring_view text) const {
    std::string bytes;
    size_t at = 0;
    // On failure `at` is left at the character that the set lacks, which the message below names.
    // The search without a converter sets it likewise.
    if (m_converter && m_converter->AppendEncoded(text, bytes, at))
        return bytes;
    if (!m_converter) {
        const auto first = std::ranges::find_if(text, [](wchar_t c) { return c >= 0x80; });
        if (first == text.end())
            return ZQSTD::WideToUtf8(text);
        at = static_cast<size_t>(first - text.begin());
        RefuseUnlessFollowed();
    }
    ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                L"The statement holds '" + std::wstring(1, text[at]) + L"' (" + CodePointName(text[at]) +
                    L"), which the session's character set '" + m_name + L"' lacks");
}

void SessionCharset::RefuseUnlessFollowed() const {
    if (!m_converter) {
        ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_GENERIC,
                    L"The session's character set is now '" + m_name +
                        L"', which this program does not convert; set UTF-8 or another one that it follows");
    }
}

SessionCharsetPtr FindCharset(std::span<const CharsetName> table, std::string_view server) {
    const auto found =
        std::ranges::find_if(table, [&](const CharsetName& name) { return SameName(name.server, server); });
    std::unique_ptr<platform::Charset> converter;
    if (found != table.end())
        converter = platform::Charset::Open(found->library, found->standingForThemselves);
    // Never null, even when no converter was found: null would mean UTF-8, and the text would then
    // pass unconverted.
    return std::make_shared<const SessionCharset>(ZQSTD::Utf8ToWide(server), std::move(converter));
}

std::string EncodeForSession(const SessionCharsetPtr& charset, std::wstring_view text) {
    return charset ? charset->Encode(text) : ZQSTD::WideToUtf8(text);
}

}  // namespace ZQDB
