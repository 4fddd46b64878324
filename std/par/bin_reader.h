#pragma once

#include <string>
#include <vector>

#include "std/base/crc32.h"
#include "std/par/streams.h"
#include "std/par/zlib_stream.h"

namespace ZQPAR {

/// Buffers an input stream, unpacks it when it is compressed, and checksums the bytes that are taken from it.
/// A length found in the data is never trusted: memory grows only as the bytes arrive.
class CBinReader {
public:
    /// `crc` may be null. `dataSize` is 0 when it is unknown.
    CBinReader(ReadStream& input, ZQSTD::Crc32* crc, size_t dataSize);

    /// Fewer than `n` bytes only at the end of the data.
    size_t ReadSome(void* p, size_t n);

    /// All the bytes, or ZQSTD 1192.
    void Read(void* p, size_t n);

    template <class T>
    T ReadNumber() {
        T number;
        Read(&number, sizeof number);
        return number;
    }

    /// Texts behind their lengths; the wide one in UTF-16.
    std::wstring ReadWString();
    std::string ReadString();

    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> ReadChunk(size_t size);

    /// Gives back bytes that are still in the buffer, as the first 16 of the data always are.
    void UnRead(size_t nBytesToUnRead);

    /// A count or a size from the data; ZQSTD 1192 when it is negative or more than the data can hold.
    size_t CheckCount(int32_t count) const;

    /// Ends the reading. Returns the number of bytes that went into the CRC.
    size_t Finish();

private:
    void FillBuffer();
    void AccountConsumed();
    bool IsCompressed();
    void ReadPlain();
    void Inflate();

    template <class Char>
    void ReadText(std::basic_string<Char>& text, size_t maxLength);

    std::vector<uint8_t> m_buffer;
    size_t m_nBufferSize = 0;  ///< The valid bytes in it.
    size_t m_nBufferPtr = 0;
    ReadStream& m_input;
    bool m_atEnd = false;
    ZQSTD::Crc32* m_crc;
    size_t m_countLimit;
    ZlibStream m_inflater;
    std::vector<uint8_t> m_compressed;
    bool m_outputPending = false;
    bool m_firstFill = true;
    size_t m_consumed = 0;
    std::u16string m_units;
};

}  // namespace ZQPAR
