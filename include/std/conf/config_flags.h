#pragma once

#include <cstdint>
#include <string>

#include "std/base/object.h"
#include "std/memory/chunk.h"

namespace ZQSTD {

/// The named values of one (product, version, sub-key), kept in the registry or as one file each.
///
/// Nothing here throws or caches: a load that fails gives the default, a save that fails leaves the old value, and
/// both are traced. A name must not be empty or hold a control character or one of \ / : * ? " < > |.
/// Any thread or process may use the same flags.
class ConfigFlags : public ZQBase {
public:
    /// A null chunk stands for no bytes, in both directions.
    virtual CAutoPtr<MemoryChunk> LoadFlag(const wchar_t* szwName, MemoryChunk* pDefault) = 0;
    virtual double LoadFlag(const wchar_t* szwName, double defaultValue) = 0;
    virtual std::wstring LoadFlag(const wchar_t* szwName, const wchar_t* szwDefault) = 0;
    virtual int64_t LoadFlag(const wchar_t* szwName, int64_t defaultValue) = 0;
    virtual int32_t LoadFlag(const wchar_t* szwName, int32_t defaultValue) = 0;

    virtual void SaveFlag(const wchar_t* szwName, MemoryChunk* pValue) = 0;

    /// Keeps six significant digits.
    virtual void SaveFlag(const wchar_t* szwName, double value) = 0;
    virtual void SaveFlag(const wchar_t* szwName, const wchar_t* szwValue) = 0;
    virtual void SaveFlag(const wchar_t* szwName, int64_t value) = 0;
    virtual void SaveFlag(const wchar_t* szwName, int32_t value) = 0;
};

/// Where flag files lie: in the data directory that a failover cluster shares, or in this computer's own. The roots
/// for protected items are the same two folders. The registry ignores it.
enum FlagsRoot : uint8_t {
    FlagsRoot_Shared = 0,
    FlagsRoot_SharedProtected = 1,
    FlagsRoot_Local = 2,
    FlagsRoot_LocalProtected = 3,
};

/// The sub-key of the core flags that holds the product mode and the protected items.
inline constexpr const wchar_t* kExternalSubKey = L"external";

/// ZQSTD_GetConfigFlags with a holder for its result.
CAutoPtr<ConfigFlags> GetConfigFlagsPtr(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey,
                                        FlagsRoot rootType);

/// This computer's flags that belong to no product.
void GetCoreIndependentConfigFlags(const wchar_t* szwSubKey, ConfigFlags** ppConfigFlags);

/// Their sub-key "external", always in the registry.
void GetExternalRegistryConfigFlags(ConfigFlags** ppConfigFlags);

}  // namespace ZQSTD

/// Opens the flags in the store of this installation: files in the product modes 1 and 2, on the product's own
/// failover cluster and in the cloud-storage test mode, otherwise the registry. The sub-key may be null or empty.
void ZQSTD_GetConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey,
                          ZQSTD::ConfigFlags** ppConfigFlags, ZQSTD::FlagsRoot rootType);

/// The same in the store that the caller chooses. Releases what `*ppConfigFlags` held.
void ZQSTD_CreateConfigFlags(ZQSTD::ConfigFlags** ppConfigFlags, bool bFile, const wchar_t* szwProduct,
                             const wchar_t* szwVersion, const wchar_t* szwSubKey, ZQSTD::FlagsRoot rootType);
