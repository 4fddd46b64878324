#include "std/io/file_info.h"

#include "platform/file_system.h"
#include "std/conv/conv.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/file_errors.h"
#include "std/io/path.h"
#include "std/io/retry.h"
#include "std/time/scope_timer.h"

namespace {

using ZQSTD::kModule;
using ZQSTD_IO::IsCloudPath;
using ZQSTD_IO::NativePath;

struct CloudPathInfo {
    explicit CloudPathInfo(const wchar_t* path) {
        ZQSTD_IO::GetHashedStorage()->GetPathinfoCloud(path, &exists, &isFolder);
    }

    bool exists = false;
    bool isFolder = false;
};

platform::FileStatus DiskStatus(const std::wstring& path) {
    platform::FileStatus status;
    ZQIO_THROW_IF_FAILED(platform::GetFileStatus(NativePath(path), platform::Links::Follow, status));
    return status;
}

/// The times and the size, of a cloud file too.
platform::FileStatus FileStatus(const std::wstring& wstrFilePath) {
    ZQSTD_CHECK(!wstrFilePath.empty(), wstrFilePath);
    if (!IsCloudPath(wstrFilePath))
        return DiskStatus(wstrFilePath);
    ZQSTD::precise_time_t created;
    ZQSTD::precise_time_t modified;
    uint64_t size = 0;
    ZQSTD_IO::GetHashedStorage()->GetFileinfoCloud(wstrFilePath.c_str(), &created, &modified, &size);
    return {.id = {}, .size = static_cast<int64_t>(size), .created = created.seconds, .modified = modified.seconds};
}

bool ExistsOnDisk(const std::wstring& path) {
    platform::FileStatus status;
    const auto query = [&] { return platform::GetFileStatus(NativePath(path), platform::Links::Follow, status); };
    const platform::ErrorCode code = ZQSTD_IO::RetryWin32Call(query, ZQSTD_IO::CallKind::Query, path);
    if (platform::IsNotFound(code))
        return false;
    ZQIO_THROW_UNMAPPED_IF_FAILED(code);
    return true;
}

}  // namespace

bool ZQSTD_IfExists3(const wchar_t* szwFileName, bool bCloudAware) try {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFileName), szwFileName);
    const bool exists =
        bCloudAware && IsCloudPath(szwFileName) ? CloudPathInfo(szwFileName).exists : ExistsOnDisk(szwFileName);
    ZQSTD_TRACE(4, kModule, L"%hs('%ls') returns %u\n", "ZQSTD_IfExists3", szwFileName, exists);
    return exists;
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileAccess, szwFileName);
}

bool ZQSTD_IfExists(const wchar_t* szwFileName) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQSTD_IfExists", 4);
    bool exists = false;
    try {
        exists = ZQSTD_IfExists3(szwFileName, true);
    } catch (...) {
        ZQERR_TRACE_CAUGHT(kModule, {5, 3});
    }
    ZQSTD_TRACE(5, kModule, L"%hs('%ls') returns %u\n", "ZQSTD_IfExists", szwFileName, exists);
    return exists;
}

bool ZQSTD_IsDirectory(const wchar_t* szwFileName) try {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFileName), szwFileName);
    return IsCloudPath(szwFileName) ? CloudPathInfo(szwFileName).isFolder
                                    : DiskStatus(szwFileName).type == platform::FileType::Folder;
} catch (...) {
    ZQIO_RETHROW_AT(3, ZQSTD::LocFileAccess, szwFileName);
}

bool ZQSTD_IsEmptyDirectory(const wchar_t* szwDirName) try {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwDirName), szwDirName);
    if (IsCloudPath(szwDirName))
        return !CloudPathInfo(szwDirName).exists;
    std::vector<std::string> names;
    ZQIO_THROW_IF_FAILED(platform::ListFolder(NativePath(szwDirName), names));
    return names.empty();
} catch (...) {
    ZQIO_RETHROW_AT(3, ZQSTD::LocFileAccess, szwDirName);
}

namespace ZQSTD {

// The size is in the status. Opening the file for it could block on a pipe.
int64_t GetSizeOfFile2(const std::wstring& wstrFilePath) try { return FileStatus(wstrFilePath).size; } catch (...) {
    ZQERR_TRACE_AND_RETHROW(kModule);
}

int64_t GetFileCreationTime(const std::wstring& wstrFilePath) {
    return FileStatus(wstrFilePath).created;
}

int64_t GetFileModificationTime(const std::wstring& wstrFilePath) {
    return FileStatus(wstrFilePath).modified;
}

}  // namespace ZQSTD
