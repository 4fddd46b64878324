#include "std/memory/guarded_buffer.h"

#include <cstdlib>
#include <cstring>

#include "std/base/shutdown.h"
#include "std/err/error.h"

namespace ZQSTD::details {

void* AllocateGuarded(size_t count, size_t elementSize) {
    const bool fits = count <= (PTRDIFF_MAX - sizeof kGuardWord) / elementSize;
    void* block = fits ? std::malloc(count * elementSize + sizeof kGuardWord) : nullptr;
    if (!block)
        ZQSTD_THROW(ErrNoMemory);
    std::memcpy(static_cast<char*>(block) + count * elementSize, &kGuardWord, sizeof kGuardWord);
    return block;
}

void FreeGuarded(void* block, size_t bytes) noexcept {
    if (block && std::memcmp(static_cast<char*>(block) + bytes, &kGuardWord, sizeof kGuardWord) != 0)
        ZQSTD_FatalStop();
    std::free(block);
}

}  // namespace ZQSTD::details
