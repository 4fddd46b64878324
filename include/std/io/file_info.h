#pragma once

#include <cstdint>
#include <string>

// Questions about files and folders. Links are followed, and the cloud storage answers for a cloud path.

/// False for a missing file or folder; any other failure throws.
bool ZQSTD_IfExists3(const wchar_t* szwFileName, bool bCloudAware);

/// False on any failure.
bool ZQSTD_IfExists(const wchar_t* szwFileName);

/// Throws for a missing disk path.
bool ZQSTD_IsDirectory(const wchar_t* szwFileName);

bool ZQSTD_IsEmptyDirectory(const wchar_t* szwDirName);

namespace ZQSTD {

/// Also of a file that may not be opened.
int64_t GetSizeOfFile2(const std::wstring& wstrFilePath);

/// Seconds since 1970, UTC. Where the file system keeps no creation time, that of the last write stands in.
int64_t GetFileCreationTime(const std::wstring& wstrFilePath);
int64_t GetFileModificationTime(const std::wstring& wstrFilePath);

}  // namespace ZQSTD
