#pragma once

#include <cstdint>
#include <string>

#include "std/io/file.h"
#include "std/memory/chunk.h"

/// Contents on the disk and their hashes, for the blob store and for the cache in front of it.
namespace ZQCLOUDSTG {

inline constexpr const wchar_t* kModule = L"ZQCLOUDSTG";
inline constexpr int kTraceLevel = 4;

/// The catch block of a cloud operation, and its form for an error that may end here.
#define ZQCLOUD_RETHROW() ZQERR_TRACE_AND_RETHROW(L"", {5, 4})
#define ZQCLOUD_TRACE_CAUGHT() ZQERR_TRACE_CAUGHT(L"", {5, 4})

/// The MD5 of a content.
using Hash = ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>;

ZQSTD::CAutoPtr<ZQSTD::File> OpenToRead(const std::wstring& path, bool bCloudAware);

std::wstring GetContentPath(const std::wstring& contentsFolder, ZQSTD::MemoryChunk* pHash);

/// Copy from the source's position to the target's, and return the source's size.
uint64_t WriteContentFromFile(ZQSTD::File* source, ZQSTD::File* target);
uint64_t WriteContentFromDiskFile(const wchar_t* szwSource, ZQSTD::File* target);

Hash CalcHashFromFile(const wchar_t* szwFile);

/// A file that is not of a hash's size is ZQSTD 1196.
Hash ReadHashFromFile(const wchar_t* szwFile);
void WriteHashToFile(ZQSTD::MemoryChunk* hash, const std::wstring& path, const std::wstring& tempFolder);

/// Moves a finished file into the cache, unless that has the content already.
void MoveContentFile(const wchar_t* szwSource, const std::wstring& wstrTarget);

/// A new file in `wstrFolder` that replaces the target in one step, or is deleted when it never does.
class TempFileCreator {
public:
    TempFileCreator(const std::wstring& wstrFolder, std::wstring wstrTargetPath);
    TempFileCreator(const TempFileCreator&) = delete;
    TempFileCreator& operator=(const TempFileCreator&) = delete;
    ~TempFileCreator();

    /// Null once committed.
    ZQSTD::File* GetFile() const { return m_pFile; }

    /// Appends a disk file and returns its size.
    uint64_t CopyFrom(const wchar_t* szwFilename);

    void Commit();

private:
    ZQSTD::CAutoPtr<ZQSTD::File> m_pFile;
    std::wstring m_wstrTargetPath;
};

}  // namespace ZQCLOUDSTG
