#pragma once

#include <string>
#include <string_view>

namespace ZQDB {

inline constexpr const wchar_t* kNullLiteral = L"NULL";

/// True for what an unquoted name, a keyword or a number is made of.
bool IsWordCharacter(wchar_t c);

/// `text` between `open` and `close`, with every `close` in it doubled.
std::wstring Enclose(std::wstring_view text, wchar_t open, wchar_t close);

/// The same for an identifier. An empty name stays empty, and one that comes quoted stays as it is, also with further
/// names behind dots. One that only begins like that is quoted whole, so no name can leave its quotes.
std::wstring QuoteName(std::wstring_view name, wchar_t open, wchar_t close);

}  // namespace ZQDB
