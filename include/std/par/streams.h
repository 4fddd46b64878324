#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "std/memory/chunk.h"

namespace ZQVTPWD {
class AutoClear;
}

/// The sinks and sources of serialization. They are not counted: the caller owns them.
namespace ZQPAR {

class WriteStream {
public:
    virtual ~WriteStream() = default;

    /// Takes all the bytes or throws.
    virtual void Write(const void* p, size_t n) = 0;
};

class ReadStream {
public:
    virtual ~ReadStream() = default;

    /// Returns the number of bytes copied. Fewer than `n` means the end of the data.
    virtual size_t Read(void* p, size_t n) = 0;

    /// True, with all of its data, for a stream over memory.
    virtual bool GetBuffer(const void** ppData, size_t* pnData) = 0;
};

/// Collects the bytes in memory. With `bWipe` it zero-fills every copy that it has not handed out.
class CMemoryWriteStream final : public WriteStream {
public:
    explicit CMemoryWriteStream(bool bWipe = false);
    CMemoryWriteStream(const CMemoryWriteStream&) = delete;
    CMemoryWriteStream& operator=(const CMemoryWriteStream&) = delete;
    ~CMemoryWriteStream() override;

    void Write(const void* p, size_t n) override;

    /// All that has been written, as one chunk.
    void GetChunk(ZQSTD::MemoryChunk** ppChunk);

private:
    void StartChunk(size_t size);

    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> m_pCurrentChunk;
    size_t m_nCurrentChunk = 0;  ///< The bytes used in it.
    std::vector<ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>> m_lstChunks;
    std::vector<std::shared_ptr<ZQVTPWD::AutoClear>> m_wipers;
    size_t m_nLength = 0;
    bool m_wipe;
};

/// Only counts the bytes.
class CSizeStream final : public WriteStream {
public:
    void Write(const void*, size_t n) override { m_size += n; }
    size_t GetSize() const { return m_size; }

private:
    size_t m_size = 0;
};

/// Reads a block that the caller keeps alive.
class CMemoryReadStream final : public ReadStream {
public:
    CMemoryReadStream(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    size_t Read(void* p, size_t n) override;
    bool GetBuffer(const void** ppData, size_t* pnData) override;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

}  // namespace ZQPAR
