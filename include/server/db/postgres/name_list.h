#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ZQDBPOSTGRES {

/// The names in "{a, b}", the form in which stored code lists its result tables. White space is dropped wherever it
/// stands and quotes are kept. Any other text has no names.
std::vector<std::wstring> ParseArrayNames(std::wstring_view text);

}  // namespace ZQDBPOSTGRES
