/*
 * Implements the cloud file interface on top of a blob storage and a local cache. Paths go through
 * an acceptance check, then become a blob name and the path of a hash file; the hash read from
 * that file leads to the content in the cache. Its own fields are const folder paths, so what
 * calls share lies on the disk and in the blob storage. A small helper class gives an operation
 * its timing and its trace prefix.
 */
#pragma once

#include "std/io/cloud/content.h"
#include "std/io/cloud/hashed_storage.h"
#include "std/time/scope_timer.h"

namespace ZQCLOUDSTG {

/// hashed_storage.cpp has the queries and the deletions, hashed_transfers.cpp what moves content.
class HashedStorageImpl : public HashedStorage {
public:
    HashedStorageImpl();

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    void GetFileinfoCloud(const wchar_t* szwLocalFilename, ZQSTD::precise_time_t* created,
                          ZQSTD::precise_time_t* modified, uint64_t* size) override;
    void GetPathinfoCloud(const wchar_t* szwLocalPath, bool* pbIsExists, bool* pbIsFolder) override;
    void GetCloudByMask(const std::wstring& wstrFileDir, const std::wstring& wstrShortMask, bool bFiles,
                        std::vector<std::wstring>& names) override;
    bool RemoveFileCloud(const wchar_t* szwLocalFilename, bool bThrow) override;
    bool RemovePath(const wchar_t* szwPath, bool bBestEffort) override;
    void CopyFileCloudToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                              uint64_t* pqwCopied) override;
    void CopyFileCloudToDisk(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                             uint64_t* pqwCopied) override;
    void CopyFileDiskToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                             uint64_t* pqwCopied) override;
    void RenameFileCloudToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) override;
    void RenameFileCloudToDisk(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) override;
    void RenameFileDiskToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) override;
    std::wstring OpenFileCloud(const wchar_t* szwFileName, uint32_t dwCreation, uint32_t dwAccess) override;
    std::wstring FlushFileCloud(const wchar_t* szwTempFileName, const wchar_t* szwFileName) override;

private:
    /// Times one operation and writes its trace lines, each of which begins with its name.
    class Operation {
    public:
        // Keeps the pointer, not a copy of the text, so `name` must outlive the object; a string
        // literal does.
        explicit Operation(const char* name) : m_name(name), m_timer(kModule, name, kTraceLevel) {}

        // The stored name goes in ahead of `args`, so a format must begin with %hs and the caller
        // passes only what follows it.
        template <class... Args>
        void Trace(const wchar_t* format, const Args&... args) const {
            ZQSTD_TRACE(kTraceLevel, kModule, format, m_name, args...);
        }

    private:
        const char* m_name;
        // Lives as long as the Operation, which therefore has to be a named local: a temporary
        // would end before the work began.
        ZQDBG::CDbgTimeMeasurer3<char> m_timer;
    };

    static bool IsAcceptable(const wchar_t* path);

    std::wstring BlobName(const wchar_t* path) const;
    std::wstring HashFile(const wchar_t* path) const;
    // Makes up a name only; no file exists there until somebody creates it.
    std::wstring NewDraftPath() const;
    std::vector<std::wstring> ListFolder(const std::wstring& folder) const;
    std::wstring FindCachedContent(const wchar_t* path) const;
    std::wstring Download(const wchar_t* path) const;
    std::wstring FetchContent(const wchar_t* path, bool mayBeMissing);

    /// The product data folder as it is spelt on the disk, and as the key that blob names are cut from.
    const std::wstring m_dataFolder;
    const std::wstring m_wstrRoot;

    // Two paths whose hashes are equal share one file here, which is why a writer gets a copy and
    // never this file.
    const std::wstring m_wstrContents;
    // Holds the drafts of writers and downloads, and is lent to the helpers that write hash files
    // and disk targets.
    const std::wstring m_wstrTempDir;
};

}  // namespace ZQCLOUDSTG
