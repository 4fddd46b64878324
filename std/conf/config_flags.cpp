#include "std/conf/config_flags.h"

#include <new>

#include "std/conf/flags_base.h"
#include "std/conf/product_mode.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/io/cloud_path.h"
#include "std/startup/product_paths.h"
#include "std/startup/suffix.h"

using namespace ZQSTD;

void ZQSTD_CreateConfigFlags(ConfigFlags** ppConfigFlags, bool bFile, const wchar_t* szwProduct,
                             const wchar_t* szwVersion, const wchar_t* szwSubKey, FlagsRoot rootType) try {
    ZQSTD_CHECK(ppConfigFlags, ppConfigFlags);
    ZQSTD_CHECK(!IsEmpty(szwProduct), szwProduct);
    ZQSTD_CHECK(!IsEmpty(szwVersion), szwVersion);
    CAutoPtr<ConfigFlags> flags = bFile ? MakeFileConfigFlags(szwProduct, szwVersion, szwSubKey, rootType)
                                        : MakeRegistryConfigFlags(szwProduct, szwVersion, szwSubKey);
    CAutoPtr<ConfigFlags>::Adopt(std::exchange(*ppConfigFlags, flags.Detach()));
} catch (const std::bad_alloc&) {
    ZQSTD_THROW(ErrNoMemory);
}

void ZQSTD_GetConfigFlags(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey,
                          ConfigFlags** ppConfigFlags, FlagsRoot rootType) {
    ZQSTD_CHECK_OUT(ppConfigFlags);
    const bool bFile =
        IsFileStoreMode() || ZQSTD_StGetClusterType() == FocType_ZqFoc || ZQSTD_IO::IsCloudStorageTestMode();
    ZQSTD_CreateConfigFlags(ppConfigFlags, bFile, szwProduct, szwVersion, szwSubKey, rootType);
}

namespace ZQSTD {

CAutoPtr<ConfigFlags> GetConfigFlagsPtr(const wchar_t* szwProduct, const wchar_t* szwVersion, const wchar_t* szwSubKey,
                                        FlagsRoot rootType) {
    CAutoPtr<ConfigFlags> flags;
    ZQSTD_GetConfigFlags(szwProduct, szwVersion, szwSubKey, flags.Out(), rootType);
    return flags;
}

void GetCoreIndependentConfigFlags(const wchar_t* szwSubKey, ConfigFlags** ppConfigFlags) {
    ZQSTD_GetConfigFlags(kCoreProduct, kIndependentVersion, szwSubKey, ppConfigFlags, FlagsRoot_Local);
}

void GetExternalRegistryConfigFlags(ConfigFlags** ppConfigFlags) {
    ZQSTD_CHECK_OUT(ppConfigFlags);
    ZQSTD_CreateConfigFlags(ppConfigFlags, false, kCoreProduct, kIndependentVersion, kExternalSubKey, FlagsRoot_Shared);
}

}  // namespace ZQSTD
