#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The heap on which texts cross module boundaries. Here it is the C heap, which every module shares already.

/// Joins and leaves the shared record; the runtime base calls them.
void ZQSTD_CreateSharedHeap();
void ZQSTD_ReleaseSharedHeap();

/// Calls the allocation-failure handler and retries while there is one; null when it gives up.
void* ZQSTD_HeapAlloc(size_t bytes);
void ZQSTD_HeapFree(void* block);

namespace ZQSTD {

/// For the allocation-failure handler: the size for which ZQSTD_HeapAlloc has called it; 0 when someone else has.
size_t GetFailedRequestSize();

/// What the modules of a process share beside the heap.
struct SharedRecord {
    std::atomic<int32_t> users{0};

    /// A ZQCLOUDSTG::BlobStorageProxy that another module has placed here, or null.
    std::atomic<void*> blobStore{nullptr};
};

SharedRecord& GetSharedRecord();

}  // namespace ZQSTD
