#pragma once

#include <string>

#include "std/conf/reg_key.h"

/// The registry keys and the data directory of this installation. All follow the instance suffix; none is cached.
namespace ZQSTD {

/// The product and version of the settings that belong to no product.
inline constexpr const wchar_t* kCoreProduct = L".core";
inline constexpr const wchar_t* kIndependentVersion = L".independent";

/// Registry paths, whose separator is '\'.
std::wstring GetComponentsRegRoot();
std::wstring GetComponentRegPath(const wchar_t* szwProduct, const wchar_t* szwVersion);

/// Opens the component's sub-key "Debug".
platform::ErrorCode OpenDebugRegKey(const wchar_t* szwProduct, const wchar_t* szwVersion, RegKey& key);

/// The product data directory: the registry's, else ZQVTQG_ROOT_PATH or %ALLUSERSPROFILE%/TalvorenLab/nodeward with
/// the decorated suffix. On a failover cluster it is the cluster's, unless `bNoClusterDisk`. It ends in '/' unless it
/// is a cluster disk or the test folder. Nothing is created.
std::wstring GetDefaultDataDir(bool bNoClusterDisk);

}  // namespace ZQSTD
