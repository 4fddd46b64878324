#include "server/db/backend/markers.h"

#include "server/db/backend/quoting.h"

namespace ZQDB {
namespace {

bool EndsWithEscapePrefix(std::wstring_view sql) {
    return (sql.ends_with(L'E') || sql.ends_with(L'e')) && (sql.size() == 1 || !IsWordCharacter(sql[sql.size() - 2]));
}

/// Where the literal that opens at `start` has ended.
size_t SkipLiteral(std::wstring_view text, size_t start, bool backslashEscapes) {
    for (size_t at = start + 1; at < text.size(); ++at) {
        if (text.substr(at, 2) == L"''" || (backslashEscapes && text[at] == L'\\'))
            ++at;
        else if (text[at] == L'\'')
            return at + 1;
    }
    return text.size();
}

/// A minus sign would make a comment of another one, and a longer operator of most others.
bool WouldMerge(wchar_t last, wchar_t first) {
    if (first == L'-')
        return std::wstring_view(L" \t\r\n(,").find(last) == std::wstring_view::npos;
    return IsWordCharacter(last);
}

}  // namespace

std::wstring ReplaceMarkers(std::wstring_view text, bool backslashEscapes,
                            const std::function<std::wstring(size_t)>& literal) {
    std::wstring sql;
    size_t markers = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        if (text[at] == L'\'')
            end = SkipLiteral(text, at, backslashEscapes || EndsWithEscapePrefix(text.substr(0, at)));
        if (text[at] == L'?') {
            const std::wstring value = literal(markers++);
            if (!sql.empty() && WouldMerge(sql.back(), value.front()))
                sql += L' ';
            sql += value;
        } else {
            sql += text.substr(at, end - at);
        }
        at = end;
    }
    return sql;
}

}  // namespace ZQDB
