#include "std/memory/guarded_buffer.h"

#include <cstdlib>
#include <cstring>

#include "std/base/shutdown.h"
#include "std/err/error.h"

namespace ZQSTD::details {
namespace {

constexpr uint32_t kTrailer = 0xB0FFE12D;

}  // namespace

void* AllocateGuarded(size_t count, size_t elementSize) {
    const bool fits = count <= (PTRDIFF_MAX - sizeof kTrailer) / elementSize;
    void* block = fits ? std::malloc(count * elementSize + sizeof kTrailer) : nullptr;
    if (!block)
        ZQSTD_THROW(ErrNoMemory);
    std::memcpy(static_cast<char*>(block) + count * elementSize, &kTrailer, sizeof kTrailer);
    return block;
}

void FreeGuarded(void* block, size_t bytes) noexcept {
    if (block && std::memcmp(static_cast<char*>(block) + bytes, &kTrailer, sizeof kTrailer) != 0)
        ZQSTD_FatalStop();
    std::free(block);
}

}  // namespace ZQSTD::details
