#include "zaz/prss/storage_lock.h"

#include "std/err/error.h"
#include "std/io/path.h"
#include "std/startup/product_paths.h"
#include "std/trc/trace.h"
#include "zaz/prss/location.h"
#include "zaz/prss/named_lock.h"
#include "zaz/prss/products.h"
#include "zaz/prss/storage_files.h"

namespace ZQPRSS {
namespace {

constexpr uint32_t kFlagNamedLocks = 0x1;
constexpr uint32_t kFlagNoFtBridge = 0x2;

uint32_t ReadAgentFlags() {
    ZQSTD::RegKey key;
    uint32_t flags = 0;
    uint32_t serverInstalled = 0;
    if (!key.Open(ZQSTD::GetComponentRegPath(kAgentProduct, kAgentVersion) + L"\\QorventFlags")) {
        key.QueryDwordValue(L"ZQQRV_FLAG_TEST_VM_PERF", &flags);
        key.QueryDwordValue(L"ZQQRV_SERVER_INSTALLED", &serverInstalled);
    }
    if (serverInstalled)
        flags = 0;
    ZQSTD_TRACE(1, L"VMDETECT", L"ZQQRV_FLAG_TEST_VM_PERF=%u NOTFTBRIDGE=%u", (flags & kFlagNamedLocks) != 0,
                (flags & kFlagNoFtBridge) != 0);
    return flags;
}

bool UsesNamedLock(const std::wstring& path) {
    static const uint32_t agentFlags = ReadAgentFlags();
    return (agentFlags & kFlagNamedLocks) && !IsWellKnownStore(path);
}

}  // namespace

StorageLock CreateStorageLock(const std::wstring& wstrPath, const std::wstring& wstrStorage) {
    ZQSTD_CHECK(!wstrPath.empty(), wstrPath);
    if (UsesNamedLock(wstrPath))
        return ZQSTD::MakeObject<Win32NamedSemBasedImpl>(wstrPath);
    StorageLock pResult;
    ZQSTD_CreateFileSemaphoreNoReadLock(wstrPath, pResult.Out(), wstrStorage);
    ZQSTD_ASSERT(pResult);
    return pResult;
}

bool IsSameLock(const std::wstring& first, const std::wstring& second) {
    const bool named = UsesNamedLock(first);
    if (named != UsesNamedLock(second))
        return false;
    if (named)
        return ZQSTD_IO::NormalizePath(first.c_str()) == ZQSTD_IO::NormalizePath(second.c_str());
    return NamesSameFile(ZQSTD_IO::FileSemMirrorPath(first.c_str()).path,
                         ZQSTD_IO::FileSemMirrorPath(second.c_str()).path);
}

}  // namespace ZQPRSS
