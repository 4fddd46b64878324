#include "server/db/backend/markers.h"

#include <algorithm>
#include <span>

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

/// Where the comment that opens at `at` ends as PostgreSQL reads it, or `at` when none opens there. Block comments
/// nest.
size_t SkipPostgresComment(std::wstring_view text, size_t at) {
    const std::wstring_view rest = text.substr(at);
    if (rest.starts_with(L"--"))
        return LineEnd(text, at);
    if (!rest.starts_with(L"/*"))
        return at;
    size_t depth = 0;
    for (size_t end = at; end + 1 < text.size();) {
        const std::wstring_view pair = text.substr(end, 2);
        if (pair == L"/*") {
            ++depth;
            end += 2;
        } else if (pair == L"*/") {
            end += 2;
            if (--depth == 0)
                return end;
        } else {
            ++end;
        }
    }
    return text.size();
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

/// The length of the dollar-quote tag ("$$", "$name$") that `text` begins with, or 0. A tag's name is made as a
/// name is, but it cannot begin with a digit: "$1" is a parameter.
size_t DollarTagLength(std::wstring_view text) {
    if (!text.starts_with(L'$'))
        return 0;
    size_t end = 1;
    if (end < text.size() && IsDigit(text[end]))
        return 0;
    while (end < text.size() && IsWordCharacter(text[end]))
        ++end;
    return end < text.size() && text[end] == L'$' ? end + 1 : 0;
}

/// Where the literal or quoted name that opens at `at` has ended as PostgreSQL reads it, or `at` when none opens
/// there. A plain name is stepped over whole, since a '$' inside it, as in a$b$, opens no dollar quote.
/// `backslashEscapes` is the session's reading of an ordinary literal; E'...' always takes escapes.
size_t SkipPostgresQuoted(std::wstring_view text, size_t at, bool backslashEscapes) {
    const wchar_t c = text[at];
    if (c == L'\'')
        return SkipQuoted(text, at, backslashEscapes || EndsWithEscapePrefix(text.substr(0, at)));
    if (c == L'"')
        return SkipQuoted(text, at, false);
    if (IsWordCharacter(c) && !IsDigit(c)) {
        size_t end = at;
        while (end < text.size() && (IsWordCharacter(text[end]) || text[end] == L'$'))
            ++end;
        return end;
    }
    const size_t tagLength = DollarTagLength(text.substr(at));
    if (tagLength == 0)
        return at;
    const size_t close = text.find(text.substr(at, tagLength), at + tagLength);
    return close == std::wstring_view::npos ? text.size() : close + tagLength;
}

size_t SkipMySqlQuoted(std::wstring_view text, size_t at, bool backslashEscapes) {
    const wchar_t c = text[at];
    return c == L'\'' || c == L'"' || c == L'`' ? SkipQuoted(text, at, backslashEscapes) : at;
}

/// How a dialect writes comments and literals.
struct Dialect {
    size_t (*skipComment)(std::wstring_view text, size_t at);
    size_t (*skipQuoted)(std::wstring_view text, size_t at, bool backslashEscapes);
};

constexpr Dialect kMySql{SkipMySqlComment, SkipMySqlQuoted};
constexpr Dialect kPostgres{SkipPostgresComment, SkipPostgresQuoted};

/// A minus sign would make a comment of another one, and a longer operator of most others.
bool WouldMerge(wchar_t last, wchar_t first) {
    if (first == L'-')
        return std::wstring_view(L" \t\r\n(,").find(last) == std::wstring_view::npos;
    return IsWordCharacter(last);
}

bool IsOneOf(std::wstring_view word, std::span<const std::wstring_view> words) {
    return std::ranges::any_of(words, [word](std::wstring_view each) { return ZQSTD::EqualsNoCase(word, each); });
}

/// The words that begin a statement which runs statements of its own: a procedure call, a prepared statement, and
/// the compound statements that MariaDB also runs outside stored programs.
constexpr std::wstring_view kOpeners[] = {L"CALL", L"EXECUTE", L"IF", L"CASE", L"LOOP", L"REPEAT", L"WHILE", L"FOR"};

size_t SkipBlanksAndComments(const Dialect& dialect, std::wstring_view text, size_t at) {
    while (at < text.size()) {
        if (IsBlank(text[at]))
            ++at;
        else if (const size_t end = dialect.skipComment(text, at); end != at)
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
    if (IsOneOf(word, kOpeners))
        return true;
    const size_t next = SkipBlanksAndComments(kMySql, text, at + word.size());
    if (ZQSTD::EqualsNoCase(word, L"BEGIN"))
        return ZQSTD::EqualsNoCase(WordAt(text, next), L"NOT");
    // A label stands only before a compound statement.
    return !word.empty() && next < text.size() && text[next] == L':' && text.substr(next, 2) != L":=";
}

/// The words that begin a statement which ends, opens or marks a transaction. PREPARE is one only before TRANSACTION.
constexpr std::wstring_view kTransactionWords[] = {L"BEGIN", L"START",    L"COMMIT",    L"END",
                                                   L"ABORT", L"ROLLBACK", L"SAVEPOINT", L"RELEASE"};

/// Whether the PostgreSQL statement that begins at `at` controls the transaction.
bool ControlsTransaction(std::wstring_view text, size_t at) {
    const std::wstring_view word = WordAt(text, at);
    if (IsOneOf(word, kTransactionWords))
        return true;
    return ZQSTD::EqualsNoCase(word, L"PREPARE") &&
           ZQSTD::EqualsNoCase(WordAt(text, SkipBlanksAndComments(kPostgres, text, at + word.size())), L"TRANSACTION");
}

/// A procedure call or an anonymous block: code that may commit when it runs as a request of its own.
bool RunsCode(std::wstring_view word) {
    return ZQSTD::EqualsNoCase(word, L"CALL") || ZQSTD::EqualsNoCase(word, L"DO");
}

/// Calls `visit` with the place where each statement of `text` begins, outside comments and literals, until it
/// returns true; then returns true.
template <class Visit>
bool AnyStatement(const Dialect& dialect, std::wstring_view text, bool backslashEscapes, Visit visit) {
    bool atStatementStart = true;
    for (size_t at = 0; at < text.size();) {
        if (const size_t end = dialect.skipComment(text, at); end != at) {
            at = end;
            continue;
        }
        const wchar_t c = text[at];
        if (atStatementStart && c != L';' && !IsBlank(c)) {
            if (visit(at))
                return true;
            atStatementStart = false;
        }
        if (const size_t end = dialect.skipQuoted(text, at, backslashEscapes); end != at) {
            at = end;
            continue;
        }
        if (c == L';')
            atStatementStart = true;
        ++at;
    }
    return false;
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
    return AnyStatement(kMySql, text, backslashEscapes, [text](size_t at) { return OpensInnerStatements(text, at); });
}

bool MayCommitPartway(std::wstring_view text, bool backslashEscapes) {
    size_t statements = 0;
    bool runsCode = false;
    const bool controls = AnyStatement(kPostgres, text, backslashEscapes, [&](size_t at) {
        if (++statements == 1)
            runsCode = RunsCode(WordAt(text, at));
        return ControlsTransaction(text, at);
    });
    // Code in a text of several statements runs inside one transaction, where a COMMIT of it fails.
    return controls || (statements == 1 && runsCode);
}

}  // namespace ZQDB
