#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ZQDB {

/// Replaces each '?' outside a string literal by `literal(n)`, counting from 0. `backslashEscapes` says whether the
/// server takes a backslash in an ordinary literal for an escape; in E'...' it always does.
std::wstring ReplaceMarkers(std::wstring_view text, bool backslashEscapes,
                            const std::function<std::wstring(size_t)>& literal);

}  // namespace ZQDB
