#pragma once

#include <cstdint>
#include <string>

#include "std/conf/config_flags.h"

/// The configuration flags of the administration server: connection limits and TLS options. Nothing is cached.
namespace ZQSRV {

inline constexpr const wchar_t* kServerProduct = L"4816";
inline constexpr const wchar_t* kServerVersion = L"1.0.0.0";
inline constexpr const wchar_t* kServerFlagsSubKey = L"ServerFlags";

/// The flags that hold `szwName`: those of kServerFlagsSubKey, but for three names that the installer keeps in the
/// component's own key.
ZQSTD::CAutoPtr<ZQSTD::ConfigFlags> OpenServerFlags(const wchar_t* szwName);

// The accessors never throw: a failure is traced, and a load then gives its default.

int32_t LoadServerFlag(const wchar_t* szwName, int32_t defaultValue);

/// LoadServerFlag<bool> is true for any number but 0. LoadServerFlag<std::wstring> is empty for a missing flag.
template <class T>
T LoadServerFlag(const wchar_t* szwName) = delete;
template <>
bool LoadServerFlag<bool>(const wchar_t* szwName);
template <>
std::wstring LoadServerFlag<std::wstring>(const wchar_t* szwName);

void SaveServerFlag(const wchar_t* szwName, int32_t value);

}  // namespace ZQSRV
