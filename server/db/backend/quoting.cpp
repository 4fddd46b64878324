/*
 * Puts names and texts into quotes for SQL. QuoteName leaves a name alone when IsIdentifierPath
 * finds it to be a whole dotted path that starts quoted, measured piece by piece with
 * IdentifierLength; any other non-empty name goes through Enclose.
 */
#include "server/db/backend/quoting.h"

#include <algorithm>

namespace ZQDB {
namespace {

/// The length of the quoted or plain identifier that `text` begins with; 0 when there is none.
size_t IdentifierLength(std::wstring_view text, wchar_t open, wchar_t close) {
    if (!text.starts_with(open))
        return std::find_if_not(text.begin(), text.end(), IsWordCharacter) - text.begin();
    // A doubled `close` belongs to the name, so the search steps over both. In [a]]b] the one at 2
    // has another behind it, the search goes on from 4, and the one at 5 ends the name: length 6.
    for (size_t at = 1; (at = text.find(close, at)) != std::wstring_view::npos; at += 2) {
        if (!text.substr(at + 1).starts_with(close))
            return at + 1;
    }
    return 0;
}

bool IsIdentifierPath(std::wstring_view text, wchar_t open, wchar_t close) {
    for (;;) {
        const size_t length = IdentifierLength(text, open, close);
        if (length == 0 || length == text.size())
            return length != 0;
        if (text[length] != L'.')
            return false;
        text.remove_prefix(length + 1);
    }
}

}  // namespace

bool IsWordCharacter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c > 0x7F;
}

std::wstring Enclose(std::wstring_view text, wchar_t open, wchar_t close) {
    std::wstring enclosed(1, open);
    for (const wchar_t c : text)
        enclosed.append(c == close ? 2 : 1, c);
    enclosed += close;
    return enclosed;
}

std::wstring QuoteName(std::wstring_view name, wchar_t open, wchar_t close) {
    if (name.empty() || (name.front() == open && IsIdentifierPath(name, open, close)))
        return std::wstring(name);
    return Enclose(name, open, close);
}

}  // namespace ZQDB
