#include "std/par/bin_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"
#include "platform/text.h"
#include "std/base/scope_exit.h"
#include "std/err/catch.h"
#include "std/par/form_limits.h"
#include "std/par/serialize.h"

namespace ZQPAR {
namespace {

constexpr uint32_t kMinBufferBytes = 1024;
constexpr uint32_t kDefaultBufferBytes = 0x10000;

size_t BufferBytes(int requested) {
    return requested == kDefaultBufferSize ? kDefaultBufferBytes
                                           : std::max(static_cast<uint32_t>(requested), kMinBufferBytes);
}

}  // namespace

CBinWriter::CBinWriter(WriteStream* output, uint32_t flags, ZQSTD::Crc32* crc, int bufferSize)
    : m_flags(flags), m_buffer(BufferBytes(bufferSize)), m_output(output), m_crc(crc) {
    if (!(flags & ZQPAR_SF_ZLIB) || !output)
        return;
    try {
        m_deflater = NewDeflater(flags);
    } catch (...) {
        ZQERR_TRACE_AND_RETHROW(L"", {5, 4});
    }
    m_compressed.resize(m_buffer.size());
    output->Write(kZlibMarker.data(), kZlibMarker.size());
}

CBinWriter::~CBinWriter() {
    WipeIfAsked(m_buffer.data(), m_buffer.size());
    WipeIfAsked(m_compressed.data(), m_compressed.size());
}

void CBinWriter::WipeIfAsked(void* data, size_t size) const {
    if ((m_flags & ZQPAR_SF_WIPE) && size > 0)
        platform::WipeMemory(data, size);
}

void CBinWriter::Write(const void* p, size_t n) {
    for (size_t done = 0; done < n;) {
        if (m_position == m_buffer.size())
            Flush(false);
        const size_t piece = std::min(n - done, m_buffer.size() - m_position);
        std::memcpy(m_buffer.data() + m_position, static_cast<const uint8_t*>(p) + done, piece);
        m_position += piece;
        done += piece;
    }
}

void CBinWriter::WriteCount(size_t count) {
    ZQPAR_CHECK_FORMAT(count <= (m_deflater ? kCountLimitCompressed : size_t{INT32_MAX}));
    WriteNumber(static_cast<int32_t>(count));
}

void CBinWriter::WriteWString(std::wstring_view text) {
    std::u16string units = platform::EncodeUtf16(text);
    const size_t bytes = units.size() * sizeof(char16_t);
    const ZQSTD::ScopeExit wipe([&] { WipeIfAsked(units.data(), bytes); });
    ZQPAR_CHECK_FORMAT(units.size() <= kMaxTextUnits);
    WriteCount(units.size());
    Write(units.data(), bytes);
}

void CBinWriter::WriteString(std::string_view text) {
    ZQPAR_CHECK_FORMAT(text.size() <= kMaxDateBytes);
    WriteCount(text.size());
    Write(text.data(), text.size());
}

void CBinWriter::Flush(bool bFinish) {
    if (m_crc)
        m_crc->Update(m_buffer.data(), m_position);
    if (m_deflater)
        Deflate(bFinish ? Z_FINISH : Z_NO_FLUSH);
    else if (m_output)
        m_output->Write(m_buffer.data(), m_position);
    m_position = 0;
}

void CBinWriter::Deflate(int flushMode) {
    z_stream& stream = *m_deflater;
    stream.next_in = m_buffer.data();
    stream.avail_in = static_cast<uInt>(m_position);
    int result = Z_OK;
    do {
        stream.next_out = m_compressed.data();
        stream.avail_out = static_cast<uInt>(m_compressed.size());
        result = deflate(&stream, flushMode);
        zlib_chk(result, __LINE__);
        m_output->Write(m_compressed.data(), m_compressed.size() - stream.avail_out);
    } while (stream.avail_out == 0 && result != Z_STREAM_END);
}

}  // namespace ZQPAR
