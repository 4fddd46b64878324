#pragma once

#include "server/db/literals.h"

namespace ZQDBUT {

/// Rewrites the marks in SQL text for the dialect: `$name` or `$table.column` becomes the quoted name, `$$type` or
/// `$$type(length)` the dialect's form of that T-SQL type. One blank follows each rewritten mark.
/// String literals are left alone. `bVariant` asks for ZQDB::NameTypeVariant.
///
/// A malformed mark raises ZQSTD 1198.
std::wstring FixIds(const std::wstring& wstrText, ZQDB::DbLiterals* pLiterals, bool bVariant = false);

/// True when the whole text is identifiers joined by dots, so that FixIds takes all of it for one name.
bool IsName(std::wstring_view text);

}  // namespace ZQDBUT
