#include "std/zqvtpwd/storage.h"

#include "std/conf/product_mode.h"
#include "std/err/catch.h"
#include "std/io/cloud_path.h"
#include "std/startup/suffix.h"
#include "std/time/scope_timer.h"

using namespace ZQVTPWD;

bool ZQVTPWD_GetUseOldWay() {
    const bool oldWay = !ZQSTD::IsFileStoreMode() && !ZQSTD_StIsCluster() && !ZQSTD_IO::IsCloudStorageTestMode();
    ZQSTD_TRACE(1, kStorageModule, L"%hs returns %u", __func__, oldWay ? 1U : 0U);
    return oldWay;
}

Result ZQVTPWD::GetData(const char* name, void** ppData, size_t* pSize) {
    ZQDBG::CDbgTimeMeasurer3 timer(kStorageModule, "GetData", 4);
    try {
        const auto read = ZQVTPWD_GetUseOldWay() ? StorageCrCtx::ReadData : Storage_Fl::ReadData;
        const Result result = read(name, ppData, pSize);
        ZQSTD_TRACE(4, kStorageModule, L"szKey=%hs, nResult=0x%X\n", name, result);
        return result;
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQERR_CAUGHT();
        timer.Stop(error);
        ZQERR::Throw(error);
    }
}
