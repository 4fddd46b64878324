#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

/// Zeroes every block before it gives it back, so a container leaves no copy behind when it grows or dies.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;

    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }

    void deallocate(T* block, size_t count) {
        WipeMemory(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    bool operator==(const WipingAllocator&) const = default;
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
using ByteView = std::span<const uint8_t>;

/// Reads a small file that holds a key. kAccessDenied when its group or others have any right to it.
ErrorCode ReadOwnerOnlyFile(const std::string& path, SecretBytes& bytes);

}  // namespace platform
