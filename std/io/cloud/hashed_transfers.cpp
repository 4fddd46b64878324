/*
 * Moves content between cloud paths, disk paths and the cache that is keyed by hash. An open looks
 * in the cache, downloads on a miss, and gives a reader the cached file but a writer a draft of
 * its own. A flush uploads the draft, records its hash and files it in the cache, so the next open
 * finds it there. Copies either work blob to blob or stream through opened files, and each rename
 * is a copy followed by the removal of the source. The hash files tie these steps together:
 * whatever changes a blob has to rewrite or remove its hash file.
 */
#include "std/base/ids.h"
#include "std/conv/conv.h"
#include "std/err/catch.h"
#include "std/io/cloud/hashed_storage_impl.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/copy.h"
#include "std/io/file_info.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/rpt/reporter.h"
#include "std/strings/strings.h"

namespace ZQCLOUDSTG {
namespace {

using ZQSTD::IsEmpty;
using ZQSTD_IO::GetBlobStorage;
using ZQSTD_IO::IsCloudPath;

constexpr const wchar_t* kCopyTrace = L"%hs: szwSrcFileName = '%ls', szwDstFileName = '%ls', bOverwrite = %d";
constexpr const wchar_t* kRenameTrace = L"%hs: szwOldFileName = '%ls', szwNewFileName = '%ls'";

/// The creation codes with this bit start from what the file holds.
constexpr uint32_t kCreationFetchBit = 1;

// An empty path is neither disk nor cloud. The emptiness test has to come first, since IsCloudPath
// works on a std::wstring, which cannot be made from a null pointer.
bool IsDiskPath(const wchar_t* path) {
    return !IsEmpty(path) && !IsCloudPath(path);
}

// Adds to what is there and does not reset it, so one counter can run over many copies: 100 before
// a copy of 50 bytes becomes 150.
void AddTo(uint64_t* total, uint64_t count) {
    if (total)
        *total += count;
}

// The file and line reported are those of this helper for each kind of rename; only the template
// text tells them apart. %1 takes the old name and %2 the new one.
void WarnOfRename(const wchar_t* textTemplate, const wchar_t* oldName, const wchar_t* newName) {
    ZQSTD_Report(ZQSTD::FormatInserts(textTemplate, {oldName, newName}).c_str(), ZQSTD::kNoEventId, kModule, __FILE__,
                 __LINE__, ZQSTD::SeverityWarning);
}

ZQSTD::CAutoPtr<ZQSTD::File> CreateToWrite(const std::wstring& path, bool bCloudAware) {
    return ZQSTD::OpenFile(path, ZQSTD::kCreateAlways, ZQSTD::kAccessWrite, ZQSTD::kFileSequential, bCloudAware);
}

}  // namespace

std::wstring HashedStorageImpl::NewDraftPath() const {
    return ZQSTD::PathAppend(m_wstrTempDir, ZQSTD::CreateUuidString());
}

/// Empty when there is no usable hash file, or the cache lacks its content.
std::wstring HashedStorageImpl::FindCachedContent(const wchar_t* path) const try {
    const std::wstring content = GetContentPath(m_wstrContents, ReadHashFromFile(HashFile(path).c_str()));
    // A hash file can name content that the cache lacks, for instance while FlushFileCloud is
    // between its last two steps, so the file itself is looked for.
    return ZQSTD_IfExists3(content.c_str(), false) ? content : L"";
} catch (...) {
    // A missing or unreadable hash file counts as a cache miss. The error is traced and goes no
    // further, and FetchContent downloads instead.
    ZQCLOUD_TRACE_CAUGHT();
    return {};
}

std::wstring HashedStorageImpl::Download(const wchar_t* path) const {
    // The hash, and with it the final name, is known only after the download, so the bytes first
    // go to a draft.
    const std::wstring draft = NewDraftPath();
    Hash pHash;
    GetBlobStorage()->DownloadBlob(BlobName(path).c_str(), draft.c_str(), pHash.Out());
    ZQSTD_ASSERT(pHash);
    std::wstring content = GetContentPath(m_wstrContents, pHash);
    // The content is put in place before the hash file is written. The other way round, a failure
    // in between would leave a hash file that names content the cache does not have.
    MoveContentFile(draft.c_str(), content);
    WriteHashToFile(pHash, HashFile(path), m_wstrTempDir);
    return content;
}

/// The cached content of `path`; empty for a blob that may be missing and is.
std::wstring HashedStorageImpl::FetchContent(const wchar_t* path, bool mayBeMissing) try {
    const std::wstring cached = FindCachedContent(path);
    // A hit returns without asking the blob storage, so a stale hash file would give old content
    // here.
    return cached.empty() ? Download(path) : cached;
} catch (...) {
    ZQERR::ErrorPtr error = ZQCLOUD_TRACE_CAUGHT();
    // After any other failure a writer would start from nothing, and its flush would replace what the blob holds.
    if (!mayBeMissing || !ZQERR::IsError(error, ZQSTD::kModule, ZQSTD::ErrNotFound) || ZQSTD_IfExists3(path, true))
        ZQERR::Throw(std::move(error));
    return {};
}

// A reader gets the path of the cached content. A writer gets a new draft path, filled with the
// present content if that was fetched; the blob does not change until FlushFileCloud is called
// with the draft.
std::wstring HashedStorageImpl::OpenFileCloud(const wchar_t* szwFileName, uint32_t dwCreation, uint32_t dwAccess) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::OpenFileCloud");
    ZQSTD_CHECK(IsAcceptable(szwFileName) && IsCloudPath(szwFileName), szwFileName);
    operation.Trace(L"%hs: szwFileName = '%ls', dwCreation = %d, dwAccess = %d", szwFileName, dwCreation, dwAccess);
    const bool writes = (dwAccess & ZQSTD::kAccessWrite) != 0;
    std::wstring local;
    // Content is fetched if the creation code is odd or the caller wants to read. With write
    // access alone, code 3 fetches (3 & 1 = 1) and code 2 does not (2 & 1 = 0), which spares a
    // download of bytes about to be replaced.
    if ((dwCreation & kCreationFetchBit) || (dwAccess & ZQSTD::kAccessRead))
        local = FetchContent(szwFileName, writes);
    if (writes) {
        // Puts the draft path into `local` and keeps the fetched path, if there is one, as the
        // source to copy from.
        const std::wstring content = std::exchange(local, NewDraftPath());
        // With nothing fetched, no file is made: the caller gets a path at which it must create
        // the file itself.
        if (!content.empty()) {
            // A new name, so whatever has it was put there by someone else.
            const auto copy = ZQSTD::OpenFile(local, ZQSTD::kCreateNew, ZQSTD::kAccessWrite,
                                              ZQSTD::kFileSequential | ZQSTD::kFileRegularOnly, false);
            WriteContentFromDiskFile(content.c_str(), copy);
            // Closed before the path is handed out, so the caller does not meet a handle still
            // open for writing.
            copy->Close();
        }
    }
    operation.Trace(L"%hs: Cloud file '%ls' opened as '%ls'", szwFileName, local);
    return local;
} catch (...) {
    ZQCLOUD_RETHROW();
}

std::wstring HashedStorageImpl::FlushFileCloud(const wchar_t* szwTempFileName, const wchar_t* szwFileName) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::FlushFileCloud");
    ZQSTD_CHECK(!IsEmpty(szwTempFileName), szwTempFileName);
    ZQSTD_CHECK(IsAcceptable(szwFileName), szwFileName);
    operation.Trace(L"%hs: szwTempFileName = '%ls', szwFileName = '%ls'", szwTempFileName, szwFileName);
    // Taken before MoveContentFile, after which the file may no longer be under its temporary
    // name.
    const Hash hash = CalcHashFromFile(szwTempFileName);
    // The upload comes first. If it throws, the hash file still describes the blob as it was and
    // the draft has not been moved.
    GetBlobStorage()->UploadBlob(BlobName(szwFileName).c_str(), szwTempFileName, hash);
    // Written before the content reaches the cache. An open in between finds the hash without its
    // file and downloads the blob, which is already the new one.
    WriteHashToFile(hash, HashFile(szwFileName), m_wstrTempDir);
    std::wstring content = GetContentPath(m_wstrContents, hash);
    MoveContentFile(szwTempFileName, content);
    return content;
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::CopyFileCloudToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName,
                                             bool bOverwrite, uint64_t* pqwCopied) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::CopyFileCloudToCloud");
    ZQSTD_CHECK(IsAcceptable(szwSrcFileName) && IsCloudPath(szwSrcFileName), szwSrcFileName);
    ZQSTD_CHECK(IsAcceptable(szwDstFileName) && IsCloudPath(szwDstFileName), szwDstFileName);
    operation.Trace(kCopyTrace, szwSrcFileName, szwDstFileName, bOverwrite);
    // A rename to another spelling of the same name would go on to delete the only copy.
    ZQSTD_IO::RefuseIfWithin(szwDstFileName, szwSrcFileName);
    const std::wstring hashFile = HashFile(szwDstFileName);
    if (!bOverwrite && ZQSTD_IfExists3(hashFile.c_str(), false))
        ZQSTD_THROW(ZQSTD::ErrFileExists);
    // Removed before the blob changes, so that a failure after the copy cannot leave a hash file
    // naming the old content.
    ZQSTD_Unlink3(hashFile.c_str(), true, false);
    Hash hash;
    // The copy is an argument of AddTo, so it runs even when `pqwCopied` is null. The hash it
    // hands back is not recorded; the next open of the target finds no hash file and downloads.
    AddTo(pqwCopied,
          GetBlobStorage()->CopyBlob(BlobName(szwSrcFileName).c_str(), BlobName(szwDstFileName).c_str(), hash.Out()));
    // Removed again, because an open during the copy may have downloaded the old blob and written
    // its hash file anew.
    ZQSTD_Unlink3(hashFile.c_str(), false, false);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::CopyFileCloudToDisk(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName,
                                            bool bOverwrite, uint64_t* pqwCopied) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::CopyFileCloudToDisk");
    ZQSTD_CHECK(IsAcceptable(szwSrcFileName) && IsCloudPath(szwSrcFileName), szwSrcFileName);
    ZQSTD_CHECK(IsDiskPath(szwDstFileName), szwDstFileName);
    operation.Trace(kCopyTrace, szwSrcFileName, szwDstFileName, bOverwrite);
    const auto source = OpenToRead(szwSrcFileName, true);
    TempFileCreator target(m_wstrTempDir, szwDstFileName);
    const uint64_t size = WriteContentFromFile(source, target.GetFile());
    target.Commit();
    // Counted only after the commit, so a copy that throws leaves the caller's total as it was.
    AddTo(pqwCopied, size);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::CopyFileDiskToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName,
                                            bool bOverwrite, uint64_t* pqwCopied) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::CopyFileDiskToCloud");
    ZQSTD_CHECK(IsDiskPath(szwSrcFileName), szwSrcFileName);
    ZQSTD_CHECK(IsAcceptable(szwDstFileName) && IsCloudPath(szwDstFileName), szwDstFileName);
    operation.Trace(kCopyTrace, szwSrcFileName, szwDstFileName, bOverwrite);
    const auto target = CreateToWrite(szwDstFileName, true);
    const uint64_t size = WriteContentFromDiskFile(szwSrcFileName, target);
    // The flush comes before the count, so that its failure reaches the caller with the total
    // unchanged.
    target->Flush(true);
    AddTo(pqwCopied, size);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::RenameFileCloudToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::RenameFileCloudToCloud");
    ZQSTD_CHECK(IsAcceptable(szwOldFileName), szwOldFileName);
    ZQSTD_CHECK(IsAcceptable(szwNewFileName), szwNewFileName);
    operation.Trace(kRenameTrace, szwOldFileName, szwNewFileName);
    // Reported before the copy, so a rename that then fails has still left its warning.
    WarnOfRename(L"Rename cloud-path '%1' to cloud-path '%2'", szwOldFileName, szwNewFileName);
    CopyFileCloudToCloud(szwOldFileName, szwNewFileName, true, nullptr);
    // Reached only if the copy did not throw. If the removal fails, the content exists under both
    // names and none is lost.
    RemoveFileCloud(szwOldFileName, true);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::RenameFileCloudToDisk(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::RenameFileCloudToDisk");
    ZQSTD_CHECK(IsAcceptable(szwOldFileName), szwOldFileName);
    // Checks only for an empty name; CopyFileCloudToDisk goes on to refuse a target that is a
    // cloud path.
    ZQSTD_CHECK(!IsEmpty(szwNewFileName), szwNewFileName);
    operation.Trace(kRenameTrace, szwOldFileName, szwNewFileName);
    WarnOfRename(L"Rename cloud-path '%1' to disk-path '%2'", szwOldFileName, szwNewFileName);
    CopyFileCloudToDisk(szwOldFileName, szwNewFileName, true, nullptr);
    RemoveFileCloud(szwOldFileName, true);
} catch (...) {
    ZQCLOUD_RETHROW();
}

void HashedStorageImpl::RenameFileDiskToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) try {
    const Operation operation("ZQCLOUDSTG::HashedStorageImpl::RenameFileDiskToCloud");
    ZQSTD_CHECK(!IsEmpty(szwOldFileName), szwOldFileName);
    ZQSTD_CHECK(IsAcceptable(szwNewFileName), szwNewFileName);
    operation.Trace(kRenameTrace, szwOldFileName, szwNewFileName);
    WarnOfRename(L"Rename disk-path '%1' to cloud-path '%2'", szwOldFileName, szwNewFileName);
    CopyFileDiskToCloud(szwOldFileName, szwNewFileName, true, nullptr);
    // The disk file goes last, once CopyFileDiskToCloud has flushed the target; an earlier failure
    // leaves it where it was.
    ZQSTD_Unlink3(szwOldFileName, true, false);
} catch (...) {
    ZQCLOUD_RETHROW();
}

}  // namespace ZQCLOUDSTG
