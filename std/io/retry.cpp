#include "std/io/retry.h"

#include <algorithm>

#include "platform/file_system.h"
#include "std/base/ids.h"
#include "std/base/shutdown.h"
#include "std/io/file_errors.h"
#include "std/io/path.h"
#include "std/trc/trace.h"

namespace ZQSTD_IO {
namespace {

using ZQSTD::kModule;

constexpr uint32_t kMaxOpenRetries = 300;
constexpr uint32_t kMaxRetries = 100;
constexpr size_t kWaitSteps = 10;
constexpr int32_t kShortestWaitMs = 50;

bool IsOpen(CallKind kind) {
    return kind == CallKind::OpenToRead || kind == CallKind::OpenToWrite;
}

void Diagnose(CallKind kind, const std::wstring& name1, const std::wstring& name2) {
    if (!name1.empty())
        Win32_Fix_ERROR_ACCESS_DENIED(name1, kind == CallKind::Query || kind == CallKind::OpenToRead);
    if (!name2.empty())
        Win32_Fix_ERROR_ACCESS_DENIED(name2, false);
}

void TraceRetry(CallKind kind, uint32_t attempt, const std::wstring& name) {
    if (IsOpen(kind)) {
        ZQSTD_TRACE(1, kModule, L"Error ERROR_ACCESS_DENIED (attempt %u from %u) for the file '%ls'", attempt,
                    kMaxOpenRetries, name);
    } else {
        ZQSTD_TRACE(1, kModule, L"Error %d (attempt %u from %u) for the file '%ls'", platform::kSharingViolation,
                    attempt, kMaxRetries, name);
    }
}

}  // namespace

platform::ErrorCode RetryWin32Call(const FileCall& call, CallKind kind, const std::wstring& wstrName1,
                                   const std::wstring& wstrName2) {
    for (uint32_t attempt = 0;; ++attempt) {
        const platform::ErrorCode code = call();
        if (code == platform::kAccessDenied)
            Diagnose(kind, wstrName1, wstrName2);
        if (code != platform::kSharingViolation)
            return code;
        if (attempt == (IsOpen(kind) ? kMaxOpenRetries : kMaxRetries))
            return IsOpen(kind) ? platform::kAccessDenied : code;
        TraceRetry(kind, attempt, wstrName1.empty() ? wstrName2 : wstrName1);
        WaitBeforeRetry(attempt);
    }
}

void Win32_Fix_ERROR_ACCESS_DENIED(const std::wstring& wstrName, bool bReadOnly) {
    constexpr const char* kName = "ZQSTD_IO::Win32_Fix_ERROR_ACCESS_DENIED";
    ZQSTD_TRACE(1, kModule, L"%hs: wstrName='%ls', bReadOnly=%u", kName, wstrName, bReadOnly);
    const std::string folder = NativePath(ZQSTD::FolderPart(wstrName)) + '.';
    bool explained = platform::CheckFolderAccess(folder, !bReadOnly) == platform::kAccessDenied;
    platform::FileStatus status;
    if (!explained && !bReadOnly &&
        platform::GetFileStatus(NativePath(wstrName), platform::Links::Follow, status) == platform::kSuccess &&
        status.IsReadOnly()) {
        ZQSTD_TRACE(1, kModule, L"%hs: '%ls' has read-only attribute", kName, wstrName);
        explained = true;
    }
    if (explained)
        ZQIO_THROW_UNMAPPED_IF_FAILED(platform::kAccessDenied);
}

void WaitBeforeRetry(size_t attempt) {
    const int32_t shortest = kShortestWaitMs * static_cast<int32_t>(std::min(attempt + 1, kWaitSteps));
    ZQSTD_Sleep(static_cast<uint32_t>(ZQSTD_RandomInRange(shortest, 2 * shortest)));
}

}  // namespace ZQSTD_IO
