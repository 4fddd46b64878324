/*
 * Offers helpers that split, trim, shorten, compare and change the case of strings, run a callback
 * over a copy of a string, and read or expand environment variables. Case mapping works character
 * by character through the platform functions, so it keeps the length.
 */
#include "std/strings/strings.h"

#include <algorithm>
#include <optional>

#include "platform/process.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/memory/guarded_buffer.h"
#include "std/trc/trace.h"

namespace ZQSTD {
namespace {

std::wstring MapCharacters(std::wstring_view text, wchar_t (*map)(wchar_t)) {
    std::wstring copy(text);
    std::transform(copy.begin(), copy.end(), copy.begin(), map);
    return copy;
}

// Runs `fn` on a zero-terminated copy, so the caller's text is not modified. A negative length
// means that `text` ends in a zero; otherwise it must hold that many characters. Null text, or
// text that starts with a zero, gives an empty result without calling `fn`.
template <class Char>
std::basic_string<Char> Transform(const Char* text, ptrdiff_t length, void (*fn)(Char*, size_t)) {
    if (!text || !*text)
        return {};
    const size_t count = length < 0 ? std::char_traits<Char>::length(text) : static_cast<size_t>(length);
    const GuardedBuffer<Char> buffer(count + 1);
    *std::copy_n(text, count, buffer.Data()) = 0;
    fn(buffer.Data(), buffer.Size());
    // The callback may shorten the text by writing an earlier zero. The search is bounded by
    // `count`, so it also ends if the last zero was overwritten.
    return {buffer.Data(), std::find(buffer.Data(), buffer.Data() + count, 0)};
}

std::optional<std::string> LookUpVariable(std::wstring_view name) {
    // This name is matched in any letter case and answered by the platform; other names go to the
    // environment as spelled.
    if (EqualsNoCase(name, L"ALLUSERSPROFILE"))
        return platform::AllUsersProfile();
    return platform::EnvironmentVariable(WideToAnsi(name).c_str());
}

}  // namespace

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "a," gives "a", "". Empty text or an empty
// separator gives no pieces. `out` is replaced at the very end, so `text` may view one of its
// strings.
void SplitString(std::wstring_view text, std::wstring_view separator, std::vector<std::wstring>& out) {
    std::vector<std::wstring> pieces;
    if (!text.empty() && !separator.empty()) {
        for (size_t at; (at = text.find(separator)) != std::wstring_view::npos;) {
            pieces.emplace_back(text.substr(0, at));
            text.remove_prefix(at + separator.size());
        }
        pieces.emplace_back(text);
    }
    out = std::move(pieces);
}

void TrimString(std::wstring& text) {
    // base() points just behind the last character that is not a space, so text of spaces alone is
    // already emptied here.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), platform::IsSpace).base(), text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), platform::IsSpace));
}

std::wstring TruncateString(std::wstring_view text, size_t nMaxSize) {
    constexpr std::wstring_view kEllipsis = L"...";
    // A limit of 3 or less leaves no room for text beside the dots, so the text is simply cut.
    // "abcdefgh" becomes "ab..." with a limit of 5 and "abc" with 3.
    if (text.size() <= nMaxSize || nMaxSize <= kEllipsis.size())
        return std::wstring(text.substr(0, nMaxSize));
    return std::wstring(text.substr(0, nMaxSize - kEllipsis.size())).append(kEllipsis);
}

std::wstring UpperCaseCopy(std::wstring_view text) {
    return MapCharacters(text, platform::ToUpper);
}

std::wstring LowerCaseCopy(std::wstring_view text) {
    return MapCharacters(text, platform::ToLower);
}

bool EqualsNoCase(std::wstring_view left, std::wstring_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](wchar_t a, wchar_t b) { return platform::ToUpper(a) == platform::ToUpper(b); });
}

void TransformStringW(const wchar_t* text, std::wstring& out, ptrdiff_t length, void (*fn)(wchar_t*, size_t)) {
    out = Transform(text, length, fn);
}

void TransformStringA(const char* text, std::string& out, ptrdiff_t length, void (*fn)(char*, size_t)) {
    out = Transform(text, length, fn);
}

std::wstring GetEnvString(const char* name) {
    return AnsiToWide(platform::EnvironmentVariable(name).value_or(""));
}

std::wstring ExpandEnvStrings(const wchar_t* szwX) {
    ZQSTD_CHECK(szwX, szwX);
    if (!*szwX)
        return {};
    ZQSTD_TRACE(4, kModule, L"%hs '%ls'", "ZQSTD::ExpandEnvStrings", szwX);
    std::wstring result;
    // With B alone defined, "%A%B%" first yields "%A" and goes on with "%B%", which is then
    // replaced. A percent sign without a partner is kept as text.
    for (std::wstring_view rest = szwX;;) {
        const size_t open = rest.find(L'%');
        const size_t close = open == std::wstring_view::npos ? open : rest.find(L'%', open + 1);
        if (close == std::wstring_view::npos)
            return result.append(rest);
        const auto value = LookUpVariable(rest.substr(open + 1, close - open - 1));
        // After an unknown name the closing sign may still open a known one.
        result.append(rest.substr(0, value ? open : close)).append(AnsiToWide(value.value_or("")));
        rest.remove_prefix(value ? close + 1 : close);
    }
}

}  // namespace ZQSTD
