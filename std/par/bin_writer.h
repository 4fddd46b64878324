#pragma once

#include <bit>
#include <string_view>
#include <vector>

#include "std/base/crc32.h"
#include "std/par/streams.h"
#include "std/par/zlib_stream.h"

namespace ZQPAR {

static_assert(std::endian::native == std::endian::little, "Numbers and texts are stored as they lie in memory");

/// Buffers small writes, checksums them and hands them on, compressed when the format's flags say so.
class CBinWriter {
public:
    /// Either of `output` and `crc` may be null.
    CBinWriter(WriteStream* output, uint32_t flags, ZQSTD::Crc32* crc, int bufferSize);
    CBinWriter(const CBinWriter&) = delete;
    CBinWriter& operator=(const CBinWriter&) = delete;
    ~CBinWriter();

    void Write(const void* p, size_t n);

    template <class T>
    void WriteNumber(T number) {
        Write(&number, sizeof number);
    }

    /// A count or a size.
    void WriteCount(size_t count);

    /// Texts behind their lengths; the wide one in UTF-16.
    void WriteWString(std::wstring_view text);
    void WriteString(std::string_view text);

    /// The owner must finish once, after the last write.
    void Flush(bool bFinish);

private:
    void Deflate(int flushMode);
    void WipeIfAsked(void* data, size_t size) const;

    uint32_t m_flags;
    std::vector<uint8_t> m_buffer;
    size_t m_position = 0;
    WriteStream* m_output;
    ZQSTD::Crc32* m_crc;
    ZlibStream m_deflater;
    std::vector<uint8_t> m_compressed;
};

}  // namespace ZQPAR
