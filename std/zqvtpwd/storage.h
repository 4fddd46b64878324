#pragma once

#include <string>
#include <string_view>

#include "std/zqvtpwd/plain_buffer.h"

/// Stored items: the key pairs, and other protected values. Every reader hands out the plain bytes in a buffer for
/// ZQVTPWD_FreeData.
namespace ZQVTPWD {

inline constexpr const wchar_t* kStorageModule = L"STRG9X";

/// Reads an item in the way that ZQVTPWD_GetUseOldWay chooses.
Result GetData(const char* name, void** ppData, size_t* pSize);

/// True for the items that the old way protects with a key container.
bool IsCapiProtectedName(std::string_view name);

/// The old way: binary registry values, protected by a key container or as blobs.
class StorageCrCtx {
public:
    static Result ReadData(const char* name, void** ppData, size_t* pSize);

private:
    static std::wstring AcquireKeyName();
    static std::wstring MakeUpContainerName(const std::wstring& name);
    static void UnprotectDataCAPI(const char* name, ByteView value, void** ppData, size_t* pSize);
};

/// The flag way: configuration flags that hold AES cipher text as hexadecimal digits.
class Storage_Fl {
public:
    /// The variable that names an owner-only file with the key as 64 hexadecimal digits. Flags and the environment
    /// are traced, so the key itself is in neither.
    static constexpr const char* kKeyFileVariable = "ZQVTPWD_KEY_FILE";

    static Result ReadData(const char* name, void** ppData, size_t* pSize);
};

}  // namespace ZQVTPWD
