/*
 * Works out whether this is a cluster installation and, if so, sets the instance suffix that says
 * so. GetFocNodeType looks in the registry and the configuration; ServerUtil_InitFco turns its
 * answer into a suffix, from which ZQSTD_StGetClusterType later derives the type again. A suffix
 * that already names a cluster is left as it is.
 */
#include "std/startup/cluster.h"

#include "std/conf/config_flags.h"
#include "std/conf/reg_key.h"
#include "std/err/catch.h"
#include "std/err/system_error.h"
#include "std/startup/trace_modules.h"
#include "std/time/scope_timer.h"

namespace ZQSTD {

std::wstring GetFocDataMount() {
    CAutoPtr<ConfigFlags> pSettings;
    GetCoreIndependentConfigFlags(kZqFocSubKey, pSettings.Out());
    ZQSTD_ASSERT(!!pSettings);
    return pSettings->LoadFlag(L"zqfoc_data_mount", L"");
}

FocType GetFocNodeType() try {
    const platform::ErrorCode error =
        RegKey().Open(LR"(SOFTWARE\TalvorenLab\Components\34_cluster\.core\.independent\external)");
    // That the key opens is enough; no value is read from it.
    if (!error)
        return FocType_MsFoc;
    ZQERR::TraceError(MakeSystemError(nullptr, error, __FILE__, __LINE__, true), ZQERR_SITE(kSuffixModule));

    // Holds kZqFocSuffix while the mount is read. The destructor restores the former suffix once
    // the result is computed, and also when an exception leaves the block.
    const SetLlSuffixForThread clusterSuffix;
    return GetFocDataMount().empty() ? FocType_None : FocType_ZqFoc;
} catch (...) {
    ZQERR_TRACE_CAUGHT(kSuffixModule);
    return FocType_None;
}

}  // namespace ZQSTD

void ZQINITMAIN::ServerUtil_InitFco() {
    constexpr const char* kName = "ZQINITMAIN::ServerUtil_InitFco";
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, kName, 1);
    if (ZQSTD_StIsCluster())
        return;
    switch (ZQSTD::GetFocNodeType()) {
    case ZQSTD::FocType_MsFoc:
        ZQSTD_TRACE(1, kModule, L"%hs: MS FOC Administration Server installation", kName);
        ZQSTD::SetLlSuffix(ZQSTD::kMsFocSuffix);
        // Holds only as long as kMsFocSuffix does not begin with kZqFocSuffix, which is tested
        // first.
        ZQSTD_ASSERT(ZQSTD::FocType_MsFoc == ZQSTD_StGetClusterType());
        break;
    case ZQSTD::FocType_ZqFoc:
        ZQSTD_TRACE(1, kModule, L"%hs: ZQ FOC Administration Server installation", kName);
        ZQSTD::SetLlSuffix(ZQSTD::kZqFocSuffix);
        ZQSTD_ASSERT(ZQSTD::FocType_ZqFoc == ZQSTD_StGetClusterType());
        break;
    case ZQSTD::FocType_None:
        ZQSTD_TRACE(1, kModule, L"%hs: usual Administration Server installation", kName);
        break;
    }
}
