/*
 * Holds the process-wide mode that decides whether flags count as kept in files, and loads it from
 * a store chosen by cluster type. The mode is the default until ZQSTD_LoadGfhMode or
 * ZQSTD_SetGfhMode changes it.
 */
#include "std/conf/product_mode.h"

#include <atomic>

#include "std/conf/flags_base.h"
#include "std/err/catch.h"
#include "std/startup/suffix.h"
#include "std/trc/trace.h"

using namespace ZQSTD;

namespace {

constexpr const wchar_t* kModeFlag = L"696BFB77-0255-4569-803B-700A30575297";

std::atomic<uint32_t> g_mode{GfhMode_Default};

bool IsMode(uint32_t value) {
    return value == GfhMode_Files || value == GfhMode_FilesNoDbLimits || value == GfhMode_Default;
}

/// The mode chooses the store of all other flags, so its own store cannot depend on it.
CAutoPtr<ConfigFlags> OpenModeFlags() {
    CAutoPtr<ConfigFlags> flags;
    if (ZQSTD_StGetClusterType() == FocType_ZqFoc)
        GetCoreIndependentConfigFlags(kExternalSubKey, flags.Out());
    else
        GetExternalRegistryConfigFlags(flags.Out());
    return flags;
}

}  // namespace

// Both modes other than the default count as file modes.
bool ZQSTD::IsFileStoreMode() {
    return g_mode != GfhMode_Default;
}

uint32_t ZQSTD_GetGfhMode() {
    return g_mode;
}

void ZQSTD_SetGfhMode(uint32_t nGfhMode) {
    ZQSTD_CHECK(IsMode(nGfhMode), nGfhMode);
    ZQSTD_TRACE(1, kModule, L"%hs(%u)", __func__, nGfhMode);
    g_mode = nGfhMode;
}

void ZQSTD_LoadGfhMode() try {
    const auto stored = static_cast<uint32_t>(OpenModeFlags()->LoadFlag(kModeFlag, int32_t{GfhMode_Default}));
    // A stored 0 means the default, like a missing flag. An exception here is traced and leaves
    // the mode as it was.
    const uint32_t nMode = stored != 0 ? stored : GfhMode_Default;
    ZQSTD_CHECK(IsMode(nMode), nMode);
    ZQSTD_SetGfhMode(nMode);
} catch (...) {
    ZQERR_TRACE_CAUGHT(kModule);
}
