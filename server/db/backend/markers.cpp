#include "server/db/backend/markers.h"

#include <algorithm>

#include "server/db/backend/quoting.h"
#include "std/strings/strings.h"

namespace ZQDB {
namespace {

bool EndsWithEscapePrefix(std::wstring_view sql) {
    return (sql.ends_with(L'E') || sql.ends_with(L'e')) && (sql.size() == 1 || !IsWordCharacter(sql[sql.size() - 2]));
}

/// Where the literal or quoted name that opens at `start` has ended. A doubled quote stays inside; a backslash escapes
/// in a literal only.
size_t SkipQuoted(std::wstring_view text, size_t start, bool backslashEscapes) {
    const wchar_t quote = text[start];
    const bool escapes = backslashEscapes && quote != L'`';
    for (size_t at = start + 1; at < text.size(); ++at) {
        if ((text[at] == quote && at + 1 < text.size() && text[at + 1] == quote) || (escapes && text[at] == L'\\'))
            ++at;
        else if (text[at] == quote)
            return at + 1;
    }
    return text.size();
}

bool IsBlank(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

size_t LineEnd(std::wstring_view text, size_t at) {
    const size_t end = text.find(L'\n', at);
    return end == std::wstring_view::npos ? text.size() : end + 1;
}

/// Where the comment that opens at `at` ends as MySQL reads it, or `at` when none opens there. Of an executable
/// comment only the opening and its version number are skipped: the server runs the rest.
size_t SkipMySqlComment(std::wstring_view text, size_t at) {
    const std::wstring_view rest = text.substr(at);
    if (rest.starts_with(L'#') || (rest.starts_with(L"--") && (rest.size() == 2 || rest[2] <= L' ')))
        return LineEnd(text, at);
    if (rest.starts_with(L"/*!") || rest.starts_with(L"/*M!")) {
        size_t end = at + rest.find(L'!') + 1;
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9')
            ++end;
        return end;
    }
    if (rest.starts_with(L"/*")) {
        const size_t end = text.find(L"*/", at + 2);
        return end == std::wstring_view::npos ? text.size() : end + 2;
    }
    return at;
}

/// A minus sign would make a comment of another one, and a longer operator of most others.
bool WouldMerge(wchar_t last, wchar_t first) {
    if (first == L'-')
        return std::wstring_view(L" \t\r\n(,").find(last) == std::wstring_view::npos;
    return IsWordCharacter(last);
}

/// The words that begin a statement which runs statements of its own: a procedure call, a prepared statement, and
/// the compound statements that MariaDB also runs outside stored programs.
constexpr std::wstring_view kOpeners[] = {L"CALL", L"EXECUTE", L"IF", L"CASE", L"LOOP", L"REPEAT", L"WHILE", L"FOR"};

size_t SkipBlanksAndComments(std::wstring_view text, size_t at) {
    while (at < text.size()) {
        if (IsBlank(text[at]))
            ++at;
        else if (const size_t end = SkipMySqlComment(text, at); end != at)
            at = end;
        else
            break;
    }
    return at;
}

std::wstring_view WordAt(std::wstring_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsWordCharacter(text[end]))
        ++end;
    return text.substr(at, end - at);
}

/// Whether the statement that begins at `at` runs statements of its own.
bool OpensInnerStatements(std::wstring_view text, size_t at) {
    const std::wstring_view word = WordAt(text, at);
    if (std::ranges::any_of(kOpeners, [word](std::wstring_view opener) { return ZQSTD::EqualsNoCase(word, opener); }))
        return true;
    const size_t next = SkipBlanksAndComments(text, at + word.size());
    if (ZQSTD::EqualsNoCase(word, L"BEGIN"))
        return ZQSTD::EqualsNoCase(WordAt(text, next), L"NOT");
    // A label stands only before a compound statement.
    return !word.empty() && next < text.size() && text[next] == L':' && text.substr(next, 2) != L":=";
}

}  // namespace

std::wstring ReplaceMarkers(std::wstring_view text, bool backslashEscapes,
                            const std::function<std::wstring(size_t)>& literal) {
    std::wstring sql;
    size_t markers = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        if (text[at] == L'\'')
            end = SkipQuoted(text, at, backslashEscapes || EndsWithEscapePrefix(text.substr(0, at)));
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

bool HasInnerStatements(std::wstring_view text, bool backslashEscapes) {
    bool atStatementStart = true;
    for (size_t at = 0; at < text.size();) {
        if (const size_t end = SkipMySqlComment(text, at); end != at) {
            at = end;
            continue;
        }
        const wchar_t c = text[at];
        if (c == L'\'' || c == L'"' || c == L'`') {
            at = SkipQuoted(text, at, backslashEscapes);
            atStatementStart = false;
            continue;
        }
        if (c == L';') {
            atStatementStart = true;
        } else if (!IsBlank(c)) {
            if (atStatementStart && OpensInnerStatements(text, at))
                return true;
            atStatementStart = false;
        }
        ++at;
    }
    return false;
}

}  // namespace ZQDB
