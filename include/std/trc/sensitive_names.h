#pragma once

#include <span>
#include <string_view>

namespace ZQSTD {

/// The names of environment variables and params whose values are never traced.
std::span<const std::wstring_view> SensitiveNames();

}  // namespace ZQSTD
