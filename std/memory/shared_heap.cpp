#include "std/memory/shared_heap.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

thread_local size_t g_failedRequest = 0;

}  // namespace

size_t ZQSTD::GetFailedRequestSize() {
    return g_failedRequest;
}

ZQSTD::SharedRecord& ZQSTD::GetSharedRecord() {
    static constinit SharedRecord record;
    return record;
}

void ZQSTD_CreateSharedHeap() {
    ++ZQSTD::GetSharedRecord().users;
}

void ZQSTD_ReleaseSharedHeap() {
    ZQSTD::SharedRecord& record = ZQSTD::GetSharedRecord();
    if (record.users > 0 && --record.users == 0)
        record.blobStore = nullptr;
}

void* ZQSTD_HeapAlloc(size_t bytes) try {
    for (;;) {
        if (void* block = std::malloc(std::max<size_t>(bytes, 1)))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            return nullptr;
        g_failedRequest = bytes;
        handler();
        g_failedRequest = 0;
    }
} catch (const std::bad_alloc&) {
    return nullptr;
}

void ZQSTD_HeapFree(void* block) {
    std::free(block);
}
