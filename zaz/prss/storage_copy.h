#pragma once

#include <string>
#include <vector>

#include "zaz/prss/storage_files.h"

namespace ZQPRSS {

/// The first of the files whose CRC is right, else the last empty one. When all that exist are damaged that is
/// ZQSTD 1192, and when none exists the name is empty.
std::wstring SelectBestSsCopy(const std::vector<std::wstring>& fileNames);

/// The copy gets the original's mode, or with `modeOwner` the mode of that storage's data when it has any, before it
/// holds a byte. Copying a file to itself is ZQSTD 1187.
void SafeCopyFile(const wchar_t* szwExistingFileName, const wchar_t* szwNewFileName, bool bDontFlush,
                  const StorageFiles* modeOwner = nullptr);

/// Replaces the target's files by the source's. The caller holds both locks. After an interruption the target has
/// its old data or the source's, and the source has its own unless the target has it.
void TransferStorage(const StorageFiles& source, const StorageFiles& target, bool bMove);

}  // namespace ZQPRSS
