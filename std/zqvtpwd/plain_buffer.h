#pragma once

#include <string_view>

#include "platform/secret.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace ZQVTPWD {

using platform::ByteView;
using platform::SecretBytes;

inline ByteView AsBytes(const void* data, size_t size) {
    return {static_cast<const uint8_t*>(data), size};
}

inline std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Copies `plain` into a buffer that the receiver releases with ZQVTPWD_FreeData.
void HandOut(ByteView plain, void** ppData, size_t* pSize);

/// Receives such a buffer and releases it.
struct PlainBuffer {
    PlainBuffer() = default;
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    ~PlainBuffer() { ZQVTPWD_FreeData(data, size); }

    ByteView Bytes() const { return AsBytes(data, size); }

    void* data = nullptr;
    size_t size = 0;
};

}  // namespace ZQVTPWD
