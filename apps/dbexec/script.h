#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace DBEXEC2 {

/// The text of a script file in UTF-8. The file is in the system code page, unless a byte-order mark says UTF-8.
/// Bytes that do not decode, or text behind a NUL, are ZQSTD 1192: no part of such a script should run. A relative
/// path names a file in the program's folder.
std::string ReadScript(const std::wstring& path);

/// Cuts at each "GO" that stands between white space, knowing nothing of SQL. The batches are trimmed, not empty,
/// and views of `script`.
std::vector<std::string_view> SplitBatches(std::string_view script);

}  // namespace DBEXEC2
