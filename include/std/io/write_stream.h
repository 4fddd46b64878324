#pragma once

#include <cstdint>

#include "std/base/object.h"
#include "std/io/file.h"

namespace platform {
class Descriptor;
}

namespace ZQSTDSTM {

/// A sink of bytes, for one thread.
class SeqWriteStream : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQSTDSTM::SeqWriteStream";

    /// Takes all of the bytes or throws.
    virtual uint32_t Write(int32_t nSize, const void* pData) = 0;
};

/// Writes to a file, which it keeps open. Like the next, it is used as a ZQSTD::StackRcClassImpl.
class SeqWriteSimplestFileStreamImpl : public SeqWriteStream {
public:
    explicit SeqWriteSimplestFileStreamImpl(ZQSTD::File* file) : m_file(file) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    uint32_t Write(int32_t nSize, const void* pData) override;

private:
    ZQSTD::CAutoPtr<ZQSTD::File> m_file;
};

}  // namespace ZQSTDSTM

namespace ZQSTD {

/// Writes to a descriptor that the caller keeps.
class Win32_SeqWriteSimplestFileStreamImpl : public ZQSTDSTM::SeqWriteStream {
public:
    explicit Win32_SeqWriteSimplestFileStreamImpl(const platform::Descriptor& descriptor) : m_descriptor(descriptor) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override;
    uint32_t Write(int32_t nSize, const void* pData) override;

private:
    const platform::Descriptor& m_descriptor;
};

}  // namespace ZQSTD
