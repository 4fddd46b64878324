#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud/hashed_storage_impl.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/file_info.h"
#include "std/io/listing.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/startup/product_paths.h"
#include "std/strings/regex.h"
#include "std/strings/strings.h"

namespace ZQCLOUDSTG {
namespace {

using ZQSTD::PathAppend;

std::wstring MaskToRegex(std::wstring_view mask) {
    std::wstring pattern;
    for (const wchar_t c : mask) {
        if (c == L'*')
            pattern += L"(.*?)";
        else if (c == L'?')
            pattern += L'.';
        else
            pattern += ZQSTD::EscapeRegex({&c, 1});
    }
    return pattern;
}

}  // namespace

std::wstring GetBlobPath(const wchar_t* szwPath, const wchar_t* szwRoot) {
    std::wstring name = ZQSTD_IO::WithSlashes(ZQSTD_IO::NormalizePath(szwPath));
    // A "." component would give one blob two names, and a move between them would delete it.
    for (size_t dot = name.find(L"/./"); dot != std::wstring::npos; dot = name.find(L"/./", dot))
        name.erase(dot, 2);
    const std::wstring_view root = ZQSTD::OrEmpty(szwRoot);
    if (!name.starts_with(root)) {
        ZQSTD_THROW_TEXT(ZQSTD::ErrCriticalFault, L"%ls",
                         ZQSTD::FormatInserts(L"Path '%1' is outside the directory '%2'", {szwPath, szwRoot}));
    }
    name.erase(0, root.size());
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: '%ls' -> '%ls'", "ZQCLOUDSTG::GetBlobPath", szwPath, name);
    return name;
}

void CreateHashedStorage(HashedStorage** ppHashedStorage) {
    ZQSTD_CHECK_OUT(ppHashedStorage);
    *ppHashedStorage = ZQSTD::MakeObject<HashedStorageImpl>().Detach();
}

HashedStorageImpl::HashedStorageImpl()
    : m_dataFolder(PathAppend(ZQSTD::GetDefaultDataDir(false), L"")),
      m_wstrRoot(GetBlobPath(m_dataFolder.c_str(), nullptr)),
      m_wstrContents(m_dataFolder + L".cloudcache/.contents"),
      m_wstrTempDir(m_dataFolder + L".cloudcache/.draft") {
    ZQSTD_CreatePath3(m_wstrContents.c_str(), false);
    ZQSTD_CreatePath3(m_wstrTempDir.c_str(), false);
}

bool HashedStorageImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<HashedStorage>(this, szTypeName, ppObject);
}

bool HashedStorageImpl::IsAcceptable(const wchar_t* path) {
    return !ZQSTD::IsEmpty(path) && !ZQSTD_IO::PathHasDotDot(path);
}

std::wstring HashedStorageImpl::BlobName(const wchar_t* path) const {
    return GetBlobPath(path, m_wstrRoot.c_str());
}

/// Every spelling of a path, a listing's upper-case one too, must lead to the same hash file: one that was left
/// behind would bring deleted content back.
std::wstring HashedStorageImpl::HashFile(const wchar_t* path) const {
    return m_dataFolder + BlobName(path);
}

/// A folder that the store does not have is empty.
std::vector<std::wstring> HashedStorageImpl::ListFolder(const std::wstring& folder) const try {
    ZQSTD::HeapWstrArray names;
    ZQSTD_IO::GetBlobStorage()->ListBlobs(BlobName(folder.c_str()).c_str(), names);
    return {names.begin(), names.end()};
} catch (...) {
    ZQERR::ErrorPtr error = ZQCLOUD_TRACE_CAUGHT();
    if (!ZQERR::IsError(error, ZQSTD::kModule, ZQSTD::ErrNoSuchPath))
        ZQERR::Throw(std::move(error));
    return {};
}

void HashedStorageImpl::GetFileinfoCloud(const wchar_t* szwLocalFilename, ZQSTD::precise_time_t* created,
                                         ZQSTD::precise_time_t* modified, uint64_t* size) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::GetFileinfoCloud");
    ZQSTD_CHECK(IsAcceptable(szwLocalFilename), szwLocalFilename);
    operation.Trace(L"%hs: szwLocalFilename = '%ls'", szwLocalFilename);
    Hash hash;
    ZQSTD_IO::GetBlobStorage()->GetBlobMetadata(BlobName(szwLocalFilename).c_str(), created, modified, size,
                                                hash.Out());
    operation.Trace(L"%hs: qwSize = %d", *size);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::GetPathinfoCloud(const wchar_t* szwLocalPath, bool* pbIsExists, bool* pbIsFolder) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::GetPathinfoCloud");
    ZQSTD_CHECK(IsAcceptable(szwLocalPath), szwLocalPath);
    operation.Trace(L"%hs: szwLocalPath = '%ls'", szwLocalPath);
    std::wstring path = ZQSTD_IO::NormalizePath(szwLocalPath);
    ZQSTD::TrimTrailingSlashes(path);
    const std::wstring name = ZQSTD::NamePart(path);
    *pbIsExists = *pbIsFolder = false;
    for (const std::wstring& entry : ListFolder(ZQSTD::FolderPart(path))) {
        operation.Trace(L"%hs: wstrName = '%ls'", entry);
        *pbIsFolder = entry == name + L'/';
        *pbIsExists = *pbIsFolder || entry == name;
        if (*pbIsExists)
            break;
    }
    operation.Trace(L"%hs: bIsExists = %d, bIsFolder = %d", *pbIsExists, *pbIsFolder);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::GetCloudByMask(const std::wstring& wstrFileDir, const std::wstring& wstrShortMask, bool bFiles,
                                       std::vector<std::wstring>& names) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::GetCloudByMask");
    ZQSTD_CHECK(IsAcceptable(wstrFileDir.c_str()), wstrFileDir);
    ZQSTD_CHECK(!wstrShortMask.empty(), wstrShortMask);
    operation.Trace(L"%hs: wstrFileDir = '%ls', wstrShortMask = '%ls', bFiles = %d", wstrFileDir, wstrShortMask,
                    bFiles);
    if (wstrFileDir.find(L'*') != std::wstring::npos) {
        ZQSTD_THROW_TEXT(ZQSTD::ErrNotPermitted, L"%ls",
                         ZQSTD::FormatInserts(L"Mask '%1/%2' with wildcard in parent is not supported",
                                              {wstrFileDir, wstrShortMask}));
    }
    const std::wstring pattern = MaskToRegex(ZQSTD::UpperCaseCopy(wstrShortMask));
    operation.Trace(L"%hs: wstrRegex = '%ls'", pattern);
    const ZQSTD::Regex expression(pattern, ZQSTD::Regex::Case::Ignored);
    for (const std::wstring& entry : ListFolder(PathAppend(wstrFileDir, L""))) {
        operation.Trace(L"%hs: wstrShortPath = '%ls'", entry);
        if (entry.ends_with(L'/') != bFiles && expression.Matches(entry))
            names.push_back(entry);
    }
} catch (...) {
    ZQCLOUD_RETHROW();
}

bool HashedStorageImpl::RemoveFileCloud(const wchar_t* szwLocalFilename, bool bThrow) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::RemoveFileCloud");
    ZQSTD_CHECK(IsAcceptable(szwLocalFilename), szwLocalFilename);
    operation.Trace(L"%hs: szwLocalFilename = '%ls'", szwLocalFilename);
    const std::wstring hashFile = HashFile(szwLocalFilename);
    ZQSTD_Unlink3(hashFile.c_str(), true, false);
    const bool deleted = ZQSTD_IO::GetBlobStorage()->DeleteBlob(BlobName(szwLocalFilename).c_str());
    // A reader may have written it again meanwhile.
    ZQSTD_Unlink3(hashFile.c_str(), false, false);
    return deleted;
} catch (...) {
    ZQERR::ErrorPtr error = ZQCLOUD_TRACE_CAUGHT();
    if (bThrow)
        ZQERR::Throw(std::move(error));
    return false;
}

bool HashedStorageImpl::RemovePath(const wchar_t* szwPath, bool bBestEffort) try {
    constexpr const char* kName = "ZQCLOUDSTG::HashedStorageImpl::RemovePath";
    ZQSTD_CHECK(IsAcceptable(szwPath), szwPath);
    ZQSTD_TRACE(kTraceLevel, kModule, L"%hs: szwPath = '%ls'", kName, szwPath);
    if (!ZQSTD_IfExists3(szwPath, true))
        return false;
    const Operation operation(kName);
    const bool isInCloud = ZQSTD_IO::IsCloudPath(szwPath);
    const auto removeFile = [&](const std::wstring& file) {
        return isInCloud ? RemoveFileCloud(file.c_str(), !bBestEffort)
                         : ZQSTD_Unlink3(file.c_str(), !bBestEffort, false);
    };
    if (!ZQSTD_IsDirectory(szwPath)) {
        removeFile(szwPath);
        return true;
    }
    std::vector<std::wstring> names;
    ZQSTD_GetDirsByMask(PathAppend(szwPath, L"*"), names);
    for (const std::wstring& name : names) {
        operation.Trace(L"%hs: wstrSubdirName = '%ls'", name);
        RemovePath(PathAppend(szwPath, name).c_str(), bBestEffort);
    }
    ZQSTD_GetFilesByMask(PathAppend(szwPath, L"*"), names);
    for (const std::wstring& name : names) {
        operation.Trace(L"%hs: wstrFileName = '%ls'", name);
        removeFile(PathAppend(szwPath, name));
    }
    return true;
} catch (...) {
    ZQCLOUD_RETHROW();
}

}  // namespace ZQCLOUDSTG
