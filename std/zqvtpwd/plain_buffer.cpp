#include "std/zqvtpwd/plain_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "std/err/error.h"

void ZQVTPWD::HandOut(ByteView plain, void** ppData, size_t* pSize) {
    auto* buffer = static_cast<uint8_t*>(std::malloc(std::max<size_t>(plain.size(), 1)));
    if (!buffer)
        ZQSTD_THROW(ZQSTD::ErrNoMemory);
    std::copy(plain.begin(), plain.end(), buffer);
    *ppData = buffer;
    *pSize = plain.size();
}

void ZQVTPWD_FreeData(void* data, size_t size) noexcept {
    if (!data)
        return;
    platform::WipeMemory(data, size);
    std::free(data);
}
