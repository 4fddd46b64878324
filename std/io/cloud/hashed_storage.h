#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "std/base/object.h"
#include "std/time/precise_time.h"

namespace ZQCLOUDSTG {

/// What the file layer asks about cloud paths. A cloud file is a blob, named by its path below the product data
/// folder in upper case. A cache on the disk keeps contents by their hash, and a hash file under the blob's name says
/// which of them the path last had. No path may have a ".." component.
class HashedStorage : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQCLOUDSTG::HashedStorage";

    virtual void GetFileinfoCloud(const wchar_t* szwLocalFilename, ZQSTD::precise_time_t* created,
                                  ZQSTD::precise_time_t* modified, uint64_t* size) = 0;
    virtual void GetPathinfoCloud(const wchar_t* szwLocalPath, bool* pbIsExists, bool* pbIsFolder) = 0;

    /// Appends the matching files, or folders with their trailing '/'. Case does not matter.
    virtual void GetCloudByMask(const std::wstring& wstrFileDir, const std::wstring& wstrShortMask, bool bFiles,
                                std::vector<std::wstring>& names) = 0;

    virtual bool RemoveFileCloud(const wchar_t* szwLocalFilename, bool bThrow) = 0;

    /// Removes a file, or every file below a folder; false when the path does not exist.
    virtual bool RemovePath(const wchar_t* szwPath, bool bBestEffort) = 0;

    /// These add the bytes they moved to `*pqwCopied` unless that is null. Only the first looks at `bOverwrite`.
    virtual void CopyFileCloudToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                                      uint64_t* pqwCopied) = 0;
    virtual void CopyFileCloudToDisk(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                                     uint64_t* pqwCopied) = 0;
    virtual void CopyFileDiskToCloud(const wchar_t* szwSrcFileName, const wchar_t* szwDstFileName, bool bOverwrite,
                                     uint64_t* pqwCopied) = 0;

    /// These copy and delete, and report a warning that they did.
    virtual void RenameFileCloudToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) = 0;
    virtual void RenameFileCloudToDisk(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) = 0;
    virtual void RenameFileDiskToCloud(const wchar_t* szwOldFileName, const wchar_t* szwNewFileName) = 0;

    /// The disk path to open: for a writer a private copy, for a reader the shared content, which must not change.
    virtual std::wstring OpenFileCloud(const wchar_t* szwFileName, uint32_t dwCreation, uint32_t dwAccess) = 0;

    /// Publishes a writer's copy, which it may move away, and returns where the content now lies.
    virtual std::wstring FlushFileCloud(const wchar_t* szwTempFileName, const wchar_t* szwFileName) = 0;
};

void CreateHashedStorage(HashedStorage** ppHashedStorage);

/// The path in upper case with '/' and without `szwRoot`, itself in that form, unless that is null. A path outside
/// the root is ZQSTD 1196.
std::wstring GetBlobPath(const wchar_t* szwPath, const wchar_t* szwRoot);

}  // namespace ZQCLOUDSTG
