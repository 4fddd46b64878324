#pragma once

#include <cstddef>
#include <cstdint>

namespace ZQSTD {

/// The standard reflected CRC-32 of bytes that arrive in pieces.
class Crc32 {
public:
    void Update(const void* data, size_t size);

    /// The CRC of all bytes so far.
    uint32_t Value() const;

private:
    uint32_t m_remainder = UINT32_MAX;
};

uint32_t ComputeCrc32(const void* data, size_t size);

}  // namespace ZQSTD
