// The standard allocation-failure handler is not told the size that failed. A program that links this file
// allocates through ZQSTD_HeapAlloc, which remembers it. The array forms call these.

#include <new>

#include "std/memory/shared_heap.h"

void* operator new(size_t bytes) {
    if (void* block = ZQSTD_HeapAlloc(bytes))
        return block;
    throw std::bad_alloc();
}

void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return ZQSTD_HeapAlloc(bytes);
}

void operator delete(void* block) noexcept {
    ZQSTD_HeapFree(block);
}

void operator delete(void* block, size_t) noexcept {
    ZQSTD_HeapFree(block);
}
