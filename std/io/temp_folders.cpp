#include "std/io/temp_folders.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "std/base/ids.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/io/file_errors.h"
#include "std/io/file_semaphore.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/memory/chunk.h"
#include "std/startup/suffix.h"
#include "std/thr/critical_section.h"

namespace ZQSTD::ZQSTDTMP {
namespace {

constexpr size_t kUserIdDigits = 16;

/// Holds one reference. Guarded by the global lock.
constinit TmpData* g_tmpData = nullptr;

void ReplaceTmpData(CAutoPtr<TmpData> data) {
    const AutoCriticalSectionRaw lock(GlobalLock());
    CAutoPtr<TmpData>::Adopt(std::exchange(g_tmpData, data.Detach()));
}

std::wstring FindSysRoot() {
    for (const std::string& folder : {platform::TempFolder(), std::string(platform::kSystemTempFolder)}) {
        try {
            platform::FileStatus status;
            ZQIO_THROW_UNMAPPED_IF_FAILED(platform::GetFileStatus(folder, platform::Links::Follow, status));
            return AnsiToWide(folder);
        } catch (...) {
            ZQERR_TRACE_CAUGHT(kModule);
        }
    }
    ZQSTD_FatalStop();
}

/// The name is predictable and the root shared, so anyone may have put something else there.
bool IsOwnFolder(const std::wstring& path) {
    platform::FileStatus status;
    return platform::GetFileStatus(ZQSTD_IO::NativePath(path), platform::Links::Keep, status) == platform::kSuccess &&
           status.type == platform::FileType::Folder && status.owner == platform::UserId();
}

std::wstring NewScratchPath() {
    return PathAppend(GetTmpData()->TmpGetSysRootFolder(), CreateUuidString());
}

}  // namespace

TmpData::TmpData() : m_sysRoot(FindSysRoot()), m_userId(TmpGetUserId()) {}

TmpData::~TmpData() {
    TmpPathTry2Clean();
}

std::wstring TmpData::GetTmpDir() const {
    return PathAppend(m_sysRoot, m_userId);
}

void TmpData::TmpPathTry2Clean() const noexcept try {
    const std::wstring folder = GetTmpDir();
    const AutoFileSemaphore lock(folder + L".lck", false, 0);
    if (IsOwnFolder(folder))
        ZQSTD_DeletePath2(folder.c_str(), true);
} catch (...) {
    const ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5});
    if (!ZQERR::IsError(error, kModule, ErrTimeout))
        ZQERR::TraceError(error, ZQERR_SITE(kModule), {1});
}

CAutoPtr<TmpData> GetTmpData() {
    const AutoCriticalSectionRaw lock(GlobalLock());
    if (!g_tmpData)
        ZQSTD_FatalStop();
    return g_tmpData;
}

std::wstring TmpGetUserId() {
    const uint32_t user = platform::UserId();
    const std::wstring key = L"zqnodeward/" + GetLlSuffixDecorated() + L'/' + Bin2HexW(&user, sizeof user);
    return L"zqfh-" + ZQSTD_IO::Md5HexDigest(platform::EncodeUtf16Le(key)).substr(0, kUserIdDigits);
}

std::wstring TmpGetCloudCopyPath() {
    return NewScratchPath() + L".cloud";
}

void CreateTmpData() {
    ReplaceTmpData(MakeObject<TmpData>());
}

void ProbeTmpFolder() try {
    const std::wstring probe = NewScratchPath();
    ZQSTD_CreatePath3(probe.c_str(), true);
    ZQSTD_DeletePath2(probe.c_str(), false);
} catch (...) {
    ZQERR::TraceError(ZQERR_CAUGHT(), {kModule, __FILE__, __LINE__, "ZQSTD_Initialize"});
}

void ReleaseTmpData() {
    ReplaceTmpData(nullptr);
}

}  // namespace ZQSTD::ZQSTDTMP
