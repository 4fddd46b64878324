#pragma once

#include <zlib.h>

#include <memory>
#include <string_view>

/// Raw deflate streams for the compression envelope.
namespace ZQPAR {

/// Starts compressed data. The deflate stream follows.
inline constexpr std::string_view kZlibMarker = "ZLIB";

/// ZQSTD 1192 for a result of zlib that is a failure.
void zlib_chk(int ret, int line);

struct ZlibDeleter {
    void operator()(z_stream* stream) const;

    int (*end)(z_stream*);
};
using ZlibStream = std::unique_ptr<z_stream, ZlibDeleter>;

/// `flags` are the format's: they choose the level, and whether the compressor's memory is wiped.
ZlibStream NewDeflater(uint32_t flags);
ZlibStream NewInflater();

}  // namespace ZQPAR
