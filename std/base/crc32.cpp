#include "std/base/crc32.h"

#include <boost/crc.hpp>

namespace ZQSTD {

void Crc32::Update(const void* data, size_t size) {
    boost::crc_32_type crc(m_remainder);
    crc.process_bytes(data, size);
    m_remainder = crc.get_interim_remainder();
}

uint32_t Crc32::Value() const {
    return boost::crc_32_type(m_remainder).checksum();
}

uint32_t ComputeCrc32(const void* data, size_t size) {
    Crc32 crc;
    crc.Update(data, size);
    return crc.Value();
}

}  // namespace ZQSTD
