#pragma once

#include <string>

/// In a test mode, part of the product data folder lives in a blob store, the cloud. A path is a cloud path when a
/// cloud pattern matches it and no disk pattern does; cloud_setup.h installs the patterns and the storage.
namespace ZQSTD_IO {

inline constexpr const char* kCloudTestVariable = "ZQSTD_CLOUD_STORAGE_TEST";

/// Counted start and stop of the file layer; the runtime base calls them.
void Initialize();
void Deinitialize();

/// True when the variable is set and not empty: now, and when the process first asked.
bool ReadCloudStorageTestEnv();
bool IsCloudStorageTestMode();

/// Always false outside that mode. `*pbInCloudDir` is true for a disk path inside a cloud folder as well.
bool MatchCloudPath(const wchar_t* szwPath, bool* pbInCloudDir);
bool IsCloudPath(const std::wstring& wstrPath);

}  // namespace ZQSTD_IO
