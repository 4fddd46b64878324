#pragma once

#include <string>

namespace ZQSTD {

/// ZQSTD_DeletePath2 on the disk, for a path in which a '\' is part of a name.
bool DeletePath(const std::wstring& exactPath, bool bBestEffort);

}  // namespace ZQSTD
