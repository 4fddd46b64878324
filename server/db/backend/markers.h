#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ZQDB {

/// Replaces each '?' outside a string literal by `literal(n)`, counting from 0. `backslashEscapes` says whether the
/// server takes a backslash in an ordinary literal for an escape; in E'...' it always does.
std::wstring ReplaceMarkers(std::wstring_view text, bool backslashEscapes,
                            const std::function<std::wstring(size_t)>& literal);

/// True when a statement of `text` runs statements of its own, which may commit before it fails: a CALL, an EXECUTE,
/// or a compound statement (BEGIN NOT ATOMIC, IF, CASE, LOOP, REPEAT, WHILE, FOR, or one with a label). The text is
/// read as MySQL reads it: what stands in a literal ('...', "..."), a quoted name (`...`) or a comment ("#", "-- ",
/// "/* */") is no statement, but the body of an executable comment ("/*!", "/*M!") is. `backslashEscapes` is as for
/// ReplaceMarkers.
bool HasInnerStatements(std::wstring_view text, bool backslashEscapes);

/// True when PostgreSQL, running `text` as one request, may commit part of it before a later statement fails: a
/// statement of it ends, opens or marks a transaction (BEGIN, START, COMMIT, END, ABORT, ROLLBACK, SAVEPOINT,
/// RELEASE, PREPARE TRANSACTION), or its only statement is a CALL or a DO, whose code may commit. The text is read
/// as PostgreSQL reads it: what stands in a literal ('...', E'...', a dollar quote $tag$...$tag$), a quoted name
/// ("...") or a comment ("--", nested "/* */") is no statement. `backslashEscapes` is the session's reading of an
/// ordinary literal, as for ReplaceMarkers.
bool MayCommitPartway(std::wstring_view text, bool backslashEscapes);

}  // namespace ZQDB
