#include "std/io/write_buffer.h"

#include "std/err/error.h"

namespace ZQSTD {

CWriteBuffer::CWriteBuffer(ZQSTDSTM::SeqWriteStream* stream, int32_t nBuffer) : m_stream(stream) {
    ZQSTD_CHECK(stream, stream);
    ZQSTD_CHECK(nBuffer > 0, nBuffer);
    m_block.Allocate(static_cast<size_t>(nBuffer));
}

void CWriteBuffer::Write(int32_t nData, const void* pData) {
    ZQSTD_ASSERT(nData >= 0);
    Write(std::string_view(static_cast<const char*>(pData), static_cast<size_t>(nData)));
}

void CWriteBuffer::Flush() {
    if (m_nBufferPtr == 0)
        return;
    m_stream->Write(static_cast<int32_t>(m_nBufferPtr), m_block.Data());
    m_nBufferPtr = 0;
}

void CWriteBuffer::WriteInPieces(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_nBufferPtr == m_block.Size())
            Flush();
        const std::string_view piece = bytes.substr(0, m_block.Size() - m_nBufferPtr);
        Append(piece);
        bytes.remove_prefix(piece.size());
    }
}

}  // namespace ZQSTD
