#include "std/par/bin_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "std/err/catch.h"
#include "std/par/errors.h"
#include "std/par/form_limits.h"
#include "std/trc/trace.h"

namespace ZQPAR {
namespace {

constexpr size_t kMinBufferBytes = 16;
constexpr size_t kMaxBufferBytes = 0x10000;
constexpr size_t kMinCompressedBytes = 0x2000;

/// How much of `wanted` to make room for when `held` has arrived.
size_t NextSize(size_t held, size_t wanted) {
    return std::min(wanted, std::max(2 * held, kMaxBufferBytes));
}

}  // namespace

CBinReader::CBinReader(ReadStream& input, ZQSTD::Crc32* crc, size_t dataSize)
    : m_buffer(dataSize ? std::clamp(dataSize, kMinBufferBytes, kMaxBufferBytes) : kMaxBufferBytes),
      m_input(input),
      m_crc(crc),
      m_countLimit(dataSize ? dataSize : kCountLimitUnknownSize) {}

size_t CBinReader::ReadSome(void* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (m_nBufferPtr == m_nBufferSize) {
            if (m_atEnd)
                break;
            FillBuffer();
        }
        const size_t piece = std::min(n - done, m_nBufferSize - m_nBufferPtr);
        std::memcpy(static_cast<uint8_t*>(p) + done, m_buffer.data() + m_nBufferPtr, piece);
        m_nBufferPtr += piece;
        done += piece;
    }
    return done;
}

void CBinReader::Read(void* p, size_t n) {
    ZQPAR_CHECK_FORMAT(ReadSome(p, n) == n);
}

template <class Char>
void CBinReader::ReadText(std::basic_string<Char>& text, size_t maxLength) {
    const size_t length = ReadNumber<uint32_t>();
    ZQPAR_CHECK_FORMAT(length <= maxLength);
    text.clear();
    for (size_t held = 0; held < length; held = text.size()) {
        text.resize(NextSize(held, length));
        Read(text.data() + held, (text.size() - held) * sizeof(Char));
    }
}

std::wstring CBinReader::ReadWString() {
    ReadText(m_units, kMaxTextUnits);
    return platform::DecodeUtf16(m_units);
}

std::string CBinReader::ReadString() {
    std::string text;
    ReadText(text, kMaxDateBytes);
    return text;
}

ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> CBinReader::ReadChunk(size_t size) {
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
    ZQSTD_AllocMemoryChunk(NextSize(0, size), chunk.Out());
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk2> growable;
    ZQSTD_QueryMemoryChunk2(chunk, growable.Out());
    for (size_t held = 0; held < size; held = chunk->GetDataSize()) {
        growable->Resize(NextSize(held, size));
        Read(static_cast<uint8_t*>(chunk->GetDataPtr()) + held, chunk->GetDataSize() - held);
    }
    return chunk;
}

void CBinReader::UnRead(size_t nBytesToUnRead) {
    ZQSTD_ASSERT(nBytesToUnRead <= m_nBufferPtr);
    m_nBufferPtr -= nBytesToUnRead;
}

size_t CBinReader::CheckCount(int32_t count) const {
    ZQPAR_CHECK_FORMAT(count >= 0 && static_cast<size_t>(count) <= m_countLimit);
    return static_cast<size_t>(count);
}

size_t CBinReader::Finish() {
    AccountConsumed();
    return m_consumed;
}

void CBinReader::AccountConsumed() {
    if (m_crc) {
        m_crc->Update(m_buffer.data(), m_nBufferPtr);
        m_consumed += m_nBufferPtr;
    }
    m_nBufferPtr = 0;
    m_nBufferSize = 0;
}

void CBinReader::FillBuffer() {
    AccountConsumed();
    if (std::exchange(m_firstFill, false) && IsCompressed()) {
        try {
            m_inflater = NewInflater();
        } catch (...) {
            ZQERR_TRACE_AND_RETHROW(L"", {5, 4});
        }
        m_compressed.resize(std::max(m_buffer.size(), kMinCompressedBytes));
        m_countLimit = kCountLimitCompressed;
    }
    if (m_inflater)
        Inflate();
    else
        ReadPlain();
    ZQSTD_ASSERT_TEXT(m_nBufferSize <= m_buffer.size(), "m_nBufferSize <= m_nBuffer");
}

/// The bytes that it looks at stay in the buffer, as the start of plain data.
bool CBinReader::IsCompressed() {
    m_nBufferSize = m_input.Read(m_buffer.data(), kZlibMarker.size());
    ZQSTD_ASSERT_TEXT(m_nBufferSize <= kZlibMarker.size(), "nWasRead <= ZQSTD_COUNTOF(buffer)");
    return std::string_view(reinterpret_cast<const char*>(m_buffer.data()), m_nBufferSize) == kZlibMarker;
}

void CBinReader::ReadPlain() {
    m_nBufferSize += m_input.Read(m_buffer.data() + m_nBufferSize, m_buffer.size() - m_nBufferSize);
    m_atEnd = m_nBufferSize != m_buffer.size();
}

void CBinReader::Inflate() {
    z_stream& stream = *m_inflater;
    stream.next_out = m_buffer.data();
    stream.avail_out = static_cast<uInt>(m_buffer.size());
    while (stream.avail_out > 0 && !m_atEnd) {
        if (stream.avail_in == 0 && !m_outputPending) {
            stream.next_in = m_compressed.data();
            stream.avail_in = static_cast<uInt>(m_input.Read(m_compressed.data(), m_compressed.size()));
            m_atEnd = stream.avail_in == 0;
            if (m_atEnd)
                break;
        }
        const uInt room = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        zlib_chk(result, __LINE__);
        m_atEnd = result == Z_STREAM_END;
        m_outputPending = stream.avail_out == 0;
        if (stream.avail_out == room)
            ZQSTD_TRACE(5, kModule, L"%hs:  0 == have, %hs@%d", "ZQPAR::CBinReader::FillBuffer", __FILE__, __LINE__);
    }
    m_nBufferSize = m_buffer.size() - stream.avail_out;
}

}  // namespace ZQPAR
