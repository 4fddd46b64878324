#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "std/io/write_stream.h"
#include "std/memory/guarded_buffer.h"

namespace ZQSTD {

/// Collects small writes and hands the stream whole blocks. What was not flushed is dropped with the buffer.
class CWriteBuffer {
public:
    CWriteBuffer(ZQSTDSTM::SeqWriteStream* stream, int32_t nBuffer);

    void Write(std::string_view bytes) {
        if (bytes.size() > m_block.Size() - m_nBufferPtr)
            WriteInPieces(bytes);
        else if (!bytes.empty())
            Append(bytes);
    }

    void Write(int32_t nData, const void* pData);

    /// When the stream throws, the bytes stay in the buffer.
    void Flush();

private:
    void Append(std::string_view bytes) {
        char* const next = m_block.Data() + m_nBufferPtr;
        m_nBufferPtr += bytes.size();
        std::memcpy(next, bytes.data(), bytes.size());
    }

    void WriteInPieces(std::string_view bytes);

    CAutoPtr<ZQSTDSTM::SeqWriteStream> m_stream;
    GuardedBuffer<char> m_block;
    size_t m_nBufferPtr = 0;
};

}  // namespace ZQSTD
