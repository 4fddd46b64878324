/*
 * Plays the part of a blob storage with plain folders below the product data folder. An upload
 * stores the content under its hash and then points the blob's name at it; a download follows the
 * name to the hash and the hash to the content. Copying and deleting touch names only, so several
 * blobs can share one content. The object keeps nothing in memory but its folder paths, and its
 * state on the disk outlasts the process.
 */
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/io/blob_storage.h"
#include "std/io/cloud/content.h"
#include "std/io/file_info.h"
#include "std/io/listing.h"
#include "std/io/operations.h"
#include "std/io/path.h"
#include "std/startup/product_paths.h"
#include "std/time/scope_timer.h"

namespace ZQCLOUDSTG_TEST {
namespace {

using namespace ZQCLOUDSTG;
using ZQSTD::IsEmpty;
using ZQSTD::MemoryChunk;
using ZQSTD::PathAppend;
using Timer = ZQDBG::CDbgTimeMeasurer3<char>;

}  // namespace

/// Each blob is a file that holds its hash, and each content a file named by that hash. Contents are never deleted.
class LocalBlobStorage : public BlobStorageProxy {
public:
    // Creates the folders up front, since the other methods write into them. Names and contents
    // have separate folders, so a listing of the root does not show contents or drafts.
    LocalBlobStorage() {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::LocalBlobStorage", kTraceLevel);
        const std::wstring dataFolder = ZQSTD::GetDefaultDataDir(false);
        m_wstrRoot = PathAppend(dataFolder, L".testcloud/root");
        m_wstrContents = PathAppend(dataFolder, L".testcloud/.contents");
        m_wstrTempDir = PathAppend(dataFolder, L".testcloud/.draft");
        for (const std::wstring& folder : {m_wstrRoot, m_wstrContents, m_wstrTempDir})
            ZQSTD_CreatePath3(folder.c_str(), true);
    }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<BlobStorageProxy>(this, szTypeName, ppObject);
    }

    // Hands back folders first, each with a trailing '/', then files: a file A.TXT and a folder
    // SUB give "SUB/", "A.TXT", in whichever order the disk reports them.
    void ListBlobs(const wchar_t* szwVirtualSubdir, ZQSTD::HeapWstrArray& names) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::ListBlobs", kTraceLevel);
        // Null is refused but an empty string is allowed and lists the root, unlike the blob names
        // below, which must not be empty.
        ZQSTD_CHECK(szwVirtualSubdir, szwVirtualSubdir);
        std::vector<std::wstring> folders;
        std::vector<std::wstring> files;
        // Not the listings by mask: they would hide a blob whose name holds a wildcard.
        const auto collect = [&](const std::wstring&, const ZQSTD::FindData& entry) {
            if (entry.isFolder)
                folders.push_back(entry.name + L'/');
            else
                files.push_back(entry.name);
        };
        ZQSTD::ProcessFilesByMask(collect, PathAppend(BlobFile(szwVirtualSubdir), L"*"));
        folders.insert(folders.end(), files.begin(), files.end());
        ZQSTD::VectorToWstrArray(folders, names);
    }

    // Relies on the caller for `pHash` and does not compute it. It must be the hash of
    // `szwLocalFile`, as FlushFileCloud passes it, because it becomes the name of the content.
    void UploadBlob(const wchar_t* szwFullBobName, const wchar_t* szwLocalFile, MemoryChunk* pHash) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::UploadBlob", kTraceLevel);
        ZQSTD_CHECK(!IsEmpty(szwFullBobName), szwFullBobName);
        ZQSTD_CHECK(!IsEmpty(szwLocalFile), szwLocalFile);
        TempFileCreator content(m_wstrTempDir, GetContentPath(m_wstrContents, pHash));
        content.CopyFrom(szwLocalFile);
        content.Commit();
        // Comes after the commit, so the name does not point to content that is not there yet. If
        // the copying fails, an existing blob keeps its former hash.
        WriteHashToFile(pHash, BlobFile(szwFullBobName), m_wstrTempDir);
    }

    uint64_t DownloadBlob(const wchar_t* szwFullBobName, const wchar_t* szwLocalFile, MemoryChunk** ppHash) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::DownloadBlob", kTraceLevel);
        ZQSTD_CHECK(!IsEmpty(szwFullBobName), szwFullBobName);
        ZQSTD_CHECK(!IsEmpty(szwLocalFile), szwLocalFile);
        ZQSTD_CHECK_OUT(ppHash);
        // A blob that does not exist ends here with ErrNotFound, the one error that FetchContent
        // forgives when a writer opens a new file.
        const Hash hash = ReadHashFromFile(ExistingBlobFile(szwFullBobName).c_str());
        ZQSTD_CopyFile2(GetContentPath(m_wstrContents, hash).c_str(), szwLocalFile);
        // Handed out only after the content has been copied, so a caller that receives a hash also
        // has the file it belongs to.
        hash.CopyTo(ppHash);
        return static_cast<uint64_t>(ZQSTD::GetSizeOfFile2(szwLocalFile));
    }

    bool DeleteBlob(const wchar_t* szwFullBobName) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::DeleteBlob", kTraceLevel);
        ZQSTD_CHECK(!IsEmpty(szwFullBobName), szwFullBobName);
        const std::wstring blob = BlobFile(szwFullBobName);
        // Removes the name alone. The content stays, since another blob may hold the same hash.
        const bool deleted = ZQSTD_Unlink3(blob.c_str(), true, true);
        // Looked at after the unlink, because until then the blob itself keeps its folder from
        // being empty. A folder left behind would still be listed by ListBlobs. The result was
        // taken before and speaks of the blob only.
        if (const std::wstring folder = ZQSTD::FolderPart(blob); ZQSTD_IsEmptyDirectory(folder.c_str()))
            ZQSTD_RemoveDirectory(folder.c_str());
        return deleted;
    }

    // Writes the source's hash under the target's name and moves no content. An existing target is
    // pointed at the new hash, and its former content stays in the contents folder.
    uint64_t CopyBlob(const wchar_t* szwSrcBobName, const wchar_t* szwDstBobName, MemoryChunk** ppHash) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::CopyBlob", kTraceLevel);
        ZQSTD_CHECK(!IsEmpty(szwSrcBobName), szwSrcBobName);
        ZQSTD_CHECK(!IsEmpty(szwDstBobName), szwDstBobName);
        ZQSTD_CHECK_OUT(ppHash);
        // Read before the target is written, so a missing source throws and leaves the target
        // alone.
        const Hash hash = ReadHashFromFile(ExistingBlobFile(szwSrcBobName).c_str());
        WriteHashToFile(hash, BlobFile(szwDstBobName), m_wstrTempDir);
        hash.CopyTo(ppHash);
        return hash->GetDataSize();
    }

    // Times and size come from the content file, as the blob's own file holds just a hash. Two
    // blobs with equal hashes therefore report the same values. `created`, `modified` and `size`
    // must not be null.
    void GetBlobMetadata(const wchar_t* szwFullBobName, ZQSTD::precise_time_t* created, ZQSTD::precise_time_t* modified,
                         uint64_t* size, MemoryChunk** ppHash) override {
        const Timer timer(kModule, "ZQCLOUDSTG_TEST::LocalBlobStorage::GetBlobMetadata", kTraceLevel);
        ZQSTD_CHECK(!IsEmpty(szwFullBobName), szwFullBobName);
        ZQSTD_CHECK_OUT(ppHash);
        const Hash hash = ReadHashFromFile(BlobFile(szwFullBobName).c_str());
        const std::wstring content = GetContentPath(m_wstrContents, hash);
        *created = {ZQSTD::GetFileCreationTime(content), 0};
        *modified = {ZQSTD::GetFileModificationTime(content), 0};
        *size = static_cast<uint64_t>(ZQSTD::GetSizeOfFile2(content));
        hash.CopyTo(ppHash);
    }

private:
    // Only joins the paths; the file need not exist, which is what uploads and copy targets need.
    std::wstring BlobFile(const wchar_t* name) const { return PathAppend(m_wstrRoot, name); }

    // For blobs that are about to be read: a missing one becomes ErrNotFound here, before the hash
    // file is opened.
    std::wstring ExistingBlobFile(const wchar_t* name) const {
        std::wstring blob = BlobFile(name);
        if (!ZQSTD_IfExists3(blob.c_str(), true))
            ZQSTD_THROW(ZQSTD::ErrNotFound);
        return blob;
    }

    std::wstring m_wstrRoot;
    std::wstring m_wstrContents;
    // Drafts of contents and of hash files start here, outside the folders that are read from.
    std::wstring m_wstrTempDir;
};

// Detach gives up the local pointer's hold on the object, so the caller owns it from here on.
void CreateLocalBlobStorage(BlobStorageProxy** ppBlobStorageProxy) {
    ZQSTD_CHECK_OUT(ppBlobStorageProxy);
    *ppBlobStorageProxy = ZQSTD::MakeObject<LocalBlobStorage>().Detach();
}

}  // namespace ZQCLOUDSTG_TEST
