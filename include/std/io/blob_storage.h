#pragma once

#include <cstdint>

#include "std/base/object.h"
#include "std/memory/chunk.h"
#include "std/memory/heap_string.h"
#include "std/time/precise_time.h"

namespace ZQCLOUDSTG {

/// A store of named contents, each with its 16-byte hash. Names are relative and have '/' between folders.
/// A missing blob is ZQSTD 1186 and a missing folder 1205. Out-chunks must be empty.
class BlobStorageProxy : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQCLOUDSTG::BlobStorageProxy";

    /// The folders, each with a trailing '/', then the blobs. An empty text lists the root.
    virtual void ListBlobs(const wchar_t* szwVirtualSubdir, ZQSTD::HeapWstrArray& names) = 0;

    virtual void UploadBlob(const wchar_t* szwFullBobName, const wchar_t* szwLocalFile, ZQSTD::MemoryChunk* pHash) = 0;

    /// Returns the size of the local file.
    virtual uint64_t DownloadBlob(const wchar_t* szwFullBobName, const wchar_t* szwLocalFile,
                                  ZQSTD::MemoryChunk** ppHash) = 0;

    /// True when there was such a blob.
    virtual bool DeleteBlob(const wchar_t* szwFullBobName) = 0;

    /// Returns the number of bytes that the store had to move.
    virtual uint64_t CopyBlob(const wchar_t* szwSrcBobName, const wchar_t* szwDstBobName,
                              ZQSTD::MemoryChunk** ppHash) = 0;

    virtual void GetBlobMetadata(const wchar_t* szwFullBobName, ZQSTD::precise_time_t* created,
                                 ZQSTD::precise_time_t* modified, uint64_t* size, ZQSTD::MemoryChunk** ppHash) = 0;
};

}  // namespace ZQCLOUDSTG

namespace ZQCLOUDSTG_TEST {

/// A store that plays the cloud in the folder ".testcloud" of the product data folder.
void CreateLocalBlobStorage(ZQCLOUDSTG::BlobStorageProxy** ppBlobStorageProxy);

}  // namespace ZQCLOUDSTG_TEST
