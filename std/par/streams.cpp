#include "std/par/streams.h"

#include <algorithm>

#include "std/err/error.h"
#include "std/zqvtpwd/auto_clear.h"

namespace ZQPAR {
namespace {

constexpr size_t kMinChunkBytes = 0x4000;

uint8_t* BytesOf(ZQSTD::MemoryChunk* chunk) {
    return static_cast<uint8_t*>(chunk->GetDataPtr());
}

}  // namespace

CMemoryWriteStream::CMemoryWriteStream(bool bWipe) : m_wipe(bWipe) {}

CMemoryWriteStream::~CMemoryWriteStream() = default;

void CMemoryWriteStream::Write(const void* p, size_t n) {
    for (size_t done = 0; done < n;) {
        if (!m_pCurrentChunk || m_nCurrentChunk == m_pCurrentChunk->GetDataSize())
            StartChunk(std::max(n - done, kMinChunkBytes));
        const size_t c_nBufferSize = m_pCurrentChunk->GetDataSize();
        ZQSTD_ASSERT(c_nBufferSize >= m_nCurrentChunk);
        const size_t piece = std::min(n - done, c_nBufferSize - m_nCurrentChunk);
        std::copy_n(static_cast<const uint8_t*>(p) + done, piece, BytesOf(m_pCurrentChunk) + m_nCurrentChunk);
        m_nCurrentChunk += piece;
        m_nLength += piece;
        done += piece;
    }
}

void CMemoryWriteStream::StartChunk(size_t size) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQSTD_AllocMemoryChunk(size, chunk.Out());
    if (m_wipe)
        m_wipers.push_back(std::make_shared<ZQVTPWD::AutoClear>(chunk.Get()));
    if (m_pCurrentChunk)
        m_lstChunks.push_back(m_pCurrentChunk);
    m_pCurrentChunk = chunk;
    m_nCurrentChunk = 0;
}

void CMemoryWriteStream::GetChunk(ZQSTD::MemoryChunk** ppChunk) {
    ZQSTD_CHECK_OUT(ppChunk);
    // A single chunk is handed out as it is. Not when wiping: shrinking it might move it and leave a copy behind.
    if (m_pCurrentChunk && m_lstChunks.empty() && !m_wipe) {
        ZQSTD::CAutoPtr<ZQSTD::MemoryChunk2> resizable;
        ZQSTD_QueryMemoryChunk2(m_pCurrentChunk, resizable.Out());
        resizable->Resize(m_nLength);
        m_pCurrentChunk.CopyTo(ppChunk);
        return;
    }

    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> whole;
    ZQSTD_AllocMemoryChunk(m_nLength, whole.Out());
    uint8_t* end = BytesOf(whole);
    for (const auto& chunk : m_lstChunks)
        end = std::copy_n(BytesOf(chunk), chunk->GetDataSize(), end);
    if (m_pCurrentChunk)
        end = std::copy_n(BytesOf(m_pCurrentChunk), m_nCurrentChunk, end);
    ZQSTD_ASSERT_TEXT(end == BytesOf(whole) + m_nLength, "nBufferPtr == m_nLength");
    *ppChunk = whole.Detach();
}

size_t CMemoryReadStream::Read(void* p, size_t n) {
    const size_t count = std::min(n, m_size - m_position);
    std::copy_n(m_data + m_position, count, static_cast<uint8_t*>(p));
    m_position += count;
    return count;
}

bool CMemoryReadStream::GetBuffer(const void** ppData, size_t* pnData) {
    *ppData = m_data;
    *pnData = m_size;
    return true;
}

}  // namespace ZQPAR
