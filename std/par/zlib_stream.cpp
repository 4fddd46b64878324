/*
 * Creates raw deflate and inflate streams whose deleter carries the matching end function. On
 * request the compressor gets a pair of allocation functions that wipe each block before it is
 * freed. Failures of zlib become exceptions in zlib_chk.
 */
#include "std/par/zlib_stream.h"

#include <cstdlib>

#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/err/error.h"
#include "std/memory/guarded_buffer.h"
#include "std/par/serialize.h"
#include "std/trc/trace.h"

namespace ZQPAR {
namespace {

/// Negative: no header and no trailer.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kDefaultMemoryLevel = 8;

/// zlib does not say how large a block is when it frees it, so the size is kept in front of the block.
struct BlockHeader {
    uint32_t check;
    uint32_t size;
};

void* AllocateWipeable(void*, uInt count, uInt itemSize) {
    // Computed in 64 bits, since 65,536 items of 65,536 bytes would come out as 0 in 32 bits. Too
    // large a total returns null, which zlib treats as a lack of memory.
    const uint64_t total = uint64_t{count} * itemSize + sizeof(BlockHeader);
    auto* header = static_cast<BlockHeader*>(total <= UINT32_MAX ? std::malloc(total) : nullptr);
    if (!header)
        return nullptr;
    header->size = count * itemSize;
    header->check = header->size ^ ZQSTD::kGuardWord;
    return header + 1;
}

void WipeAndFree(void*, void* block) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // The size must be verified before it is used, or a damaged header would make the wipe run
    // past the block.
    if (header->check != (header->size ^ ZQSTD::kGuardWord))
        ZQSTD_FatalStop();
    platform::WipeMemory(block, header->size);
    std::free(header);
}

}  // namespace

void zlib_chk(int ret, int line) {
    // Not fatal in zlib: no progress was possible with the buffers given. The caller goes on after
    // the trace.
    if (ret == Z_BUF_ERROR) {
        ZQSTD_TRACE(5, kModule, L"%hs: Z_BUF_ERROR, %hs@%d", "ZQPAR::zlib_chk", __FILE__, line);
    } else if (ret != Z_OK && ret != Z_STREAM_END) {
        ZQSTD_TRACE(1, kModule, L"zlib error %d\n", ret);
        ZQSTD_THROW(ZQSTD::ErrBadFormat);
    }
}

void ZlibDeleter::operator()(z_stream* stream) const {
    // Must precede the delete, because it releases zlib's internal state through the stream.
    end(stream);
    delete stream;
}

ZlibStream NewDeflater(uint32_t flags) {
    // Owned before initialization, so a failure below still frees it. The zeroed fields select
    // zlib's own allocator.
    ZlibStream stream(new z_stream{}, {deflateEnd});
    if (flags & ZQPAR_SF_WIPE) {
        // Set before deflateInit2, which already allocates through them.
        stream->zalloc = AllocateWipeable;
        stream->zfree = WipeAndFree;
    }
    const bool best = flags & ZQPAR_SF_ZLIB_BEST;
    zlib_chk(deflateInit2(stream.get(), best ? Z_BEST_COMPRESSION : Z_BEST_SPEED, Z_DEFLATED, kRawWindowBits,
                          best ? MAX_MEM_LEVEL : kDefaultMemoryLevel, Z_DEFAULT_STRATEGY),
             __LINE__);
    return stream;
}

ZlibStream NewInflater() {
    ZlibStream stream(new z_stream{}, {inflateEnd});
    zlib_chk(inflateInit2(stream.get(), kRawWindowBits), __LINE__);
    return stream;
}

}  // namespace ZQPAR
