#pragma once

#include <cstdint>
#include <string>

#include "std/par/params.h"

/// A location names a storage. It is a file path, or a '|' followed by a name expression from which the path is
/// computed: `|ss_type="SS_SETTINGS"; ` is SS_SETTINGS.dat in the product data folder.
namespace ZQPRSS {

inline constexpr const wchar_t* kKeyType = L"ss_type";
inline constexpr const wchar_t* kKeyProduct = L"ss_product";
inline constexpr const wchar_t* kKeyVersion = L"ss_version";

/// Joined to the computed path. It may lead anywhere, as a plain location may.
inline constexpr const wchar_t* kKeyRelativePath = L"ss_relpath";

/// The two files of kTypeLocalMachineAlt.
inline constexpr const wchar_t* kKeyAltStoragePath = L"ss_alt_ss_path";
inline constexpr const wchar_t* kKeyAltPolicyPath = L"ss_alt_policy_path";

inline constexpr const wchar_t* kTypeSettings = L"SS_SETTINGS";
inline constexpr const wchar_t* kTypeProductInfo = L"SS_PRODINFO";
inline constexpr const wchar_t* kTypeRuntime = L"SS_RUNTIME";
inline constexpr const wchar_t* kTypeUser = L"SS_USER";
inline constexpr const wchar_t* kTypeTest = L"SS_TEST_GS";
inline constexpr const wchar_t* kTypeSubscription = L"SS_E2S";
inline constexpr const wchar_t* kTypeEffectivePolicy = L"SSP_POLICY_EFF";

/// These read the product's policy over the machine's store, the user's, both, or a file that the location names.
inline constexpr const wchar_t* kTypeLocalMachine = L"SS_LOCAL_MACHINE";
inline constexpr const wchar_t* kTypeCurrentUser = L"SS_CURRENT_USER";
inline constexpr const wchar_t* kTypeSmart = L"SS_SMART";
inline constexpr const wchar_t* kTypeLocalMachineAlt = L"SS_LOCAL_MACHINE_ALT";

std::wstring MakeTypeLocation(const std::wstring& type);
std::wstring MakePolicyLocation(const std::wstring& product, const std::wstring& version);

bool IsTypedLocation(const std::wstring& location);

/// The keys of a typed location, as string values. A malformed one is ZQSTD 1192.
void ParseLocation(const std::wstring& location, ZQPAR::Params** ppParams);

/// The file that a location of either kind names.
std::wstring ResolveLocation(const std::wstring& location);

/// The file of a type that begins with "SS_" or "SSP_"; any other is ZQSTD 1192. kTypeUser has none, which is
/// ErrProductNotInstalled.
void GetStoragePath(const std::wstring& type, ZQPAR::Params* keys, std::wstring& path);

/// Its two halves, without the relative path. False when the type has no file.
bool GetWellKnownStoragePath(const std::wstring& type, std::wstring& path);
bool GetProductStoragePath(const std::wstring& type, const std::wstring& product, const std::wstring& version,
                           std::wstring& path);

/// True for the stores that every component of the product shares, whatever the folder and the extension.
bool IsWellKnownStore(const std::wstring& path);

}  // namespace ZQPRSS

namespace ZQSTD {

/// `name` below ZQSTD_GetDefaultDataRoot.
std::wstring MakeDefaultDataRootPath(const std::wstring& name);

}  // namespace ZQSTD

/// The location of the product's own settings: the one set in the registry, else that of kTypeSettings.
std::wstring ZQPRSS_GetSettingsStorageLocation();

/// The one set in the registry; empty when there is none or it cannot be read.
std::wstring ZQPRSS_GetOldSettingsStorageLocation();

/// Deletes a storage and its copies, waiting `lTimeout` ms for its lock. True, also for a missing one, or throws.
bool ZQPRSS_RemoveSettingsStorage(const std::wstring& wstrLocation, int32_t lTimeout);
