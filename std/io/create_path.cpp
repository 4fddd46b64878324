/*
 * Creates a disk folder together with its missing parents. ZQSTD_CreatePath3 looks for the folder,
 * then tries to create it alone, and only if that fails walks the path from the top. A folder that
 * someone else makes in the meantime counts as success. For a cloud path only the disk parent is
 * made: CreateDiskFolderOfCloudPath calls ZQSTD_CreatePath3 again with bCloudAware false, which
 * keeps the two from calling each other without end.
 */
#include <algorithm>

#include "platform/file_system.h"
#include "std/conv/conv.h"
#include "std/io/cloud_path.h"
#include "std/io/file_errors.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/trc/trace.h"

namespace {

using ZQSTD::kModule;

constexpr const char* kCreatePathName = "ZQSTD_CreatePath3";

/// False when nothing can be seen under the name; throws when something else has it.
bool FolderExists(const std::wstring& path) {
    platform::FileStatus status;
    const platform::ErrorCode code =
        platform::GetFileStatus(ZQSTD_IO::NativePath(path), platform::Links::Follow, status);
    ZQSTD_TRACE(4, kModule, L"%hs: GetFileAttributesW(%ls) returned 0x%X (code %u)", kCreatePathName, path,
                status.permissions, code);
    if (code == platform::kSuccess && status.type != platform::FileType::Folder)
        ZQSTD_THROW(ZQSTD::ErrNotADirectory);
    return code == platform::kSuccess;
}

platform::ErrorCode CreateDirLL(const std::wstring& path) {
    const platform::ErrorCode code = platform::CreateFolder(ZQSTD_IO::NativePath(path));
    ZQSTD_TRACE(4, kModule, L"%hs(szwDir='%ls', bFailIfAccessIsDenied=%u) returns 0x%X", "CreateDirLL", path, true,
                code);
    return code;
}

void CreateIfMissing(const std::wstring& path) {
    if (FolderExists(path))
        return;
    const platform::ErrorCode code = CreateDirLL(path);
    // The name is taken by a folder that someone else has just made, or by a link that leads nowhere.
    if (code == platform::kFileExists && !FolderExists(path))
        ZQSTD_THROW(ZQSTD::ErrNotADirectory);
    // kFileExists is no failure at this point, as the check above has found a folder under the
    // name.
    if (code != platform::kSuccess && code != platform::kFileExists) {
        ZQSTD_TRACE(1, kModule, L"%hs: Failed to create directory '%ls' with code %u", kCreatePathName, path, code);
        ZQIO_THROW_IF_FAILED(code);
    }
}

void CreateWithParents(const std::wstring& path) {
    // For '/a//b' the first round has start 1 and end 2 and creates '/a'; the second has start 4,
    // finds no further '/', takes the size 5 as the end and creates '/a//b'. Repeated and trailing
    // separators thus yield no empty names.
    for (size_t start = path.find_first_not_of(L'/'); start != std::wstring::npos;) {
        const size_t end = std::min(path.find(L'/', start), path.size());
        CreateIfMissing(path.substr(0, end));
        start = path.find_first_not_of(L'/', end);
    }
}

}  // namespace

void ZQSTD_CreatePath3(const wchar_t* szwFullPath, bool bCloudAware) try {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFullPath), szwFullPath);
    const std::wstring asFolder = ZQSTD_IO::AddTrailingSeparator(szwFullPath);
    if (bCloudAware && ZQSTD_IO::IsCloudPath(asFolder)) {
        ZQSTD_IO::CreateDiskFolderOfCloudPath(asFolder.c_str());
        return;
    }
    ZQSTD_TRACE(3, kModule, L"%hs('%ls')", kCreatePathName, szwFullPath);
    // The code of the failed attempt is dropped: the walk meets a lasting cause again and reports
    // it for the part of the path that it concerns.
    if (!FolderExists(szwFullPath) && CreateDirLL(szwFullPath) != platform::kSuccess)
        CreateWithParents(ZQSTD_IO::WithSlashes(szwFullPath));
} catch (...) {
    ZQIO_RETHROW(ZQSTD::LocFileAccess, szwFullPath);
}

void ZQSTD_IO::CreateDiskFolderOfCloudPath(const wchar_t* szwFullPath) {
    ZQSTD_CHECK(!ZQSTD::IsEmpty(szwFullPath), szwFullPath);
    bool inCloudFolder = false;
    MatchCloudPath(szwFullPath, &inCloudFolder);
    if (!inCloudFolder)
        return;
    std::wstring path = szwFullPath;
    ZQSTD::TrimTrailingSlashes(path);
    // The trailing separators had to go first, or the part cut off here would be empty and the
    // folder itself would be created instead of its parent.
    ZQSTD_CreatePath3(ZQSTD::FolderPart(path).c_str(), false);
}
