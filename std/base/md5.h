#pragma once

#include <openssl/md5.h>

#include "std/base/ids.h"

namespace ZQSTD {

/// The MD5 of bytes that arrive in pieces. Its state is wiped when it goes.
class Md5Context {
public:
    Md5Context();
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;
    ~Md5Context();

    void Update(const void* data, size_t size);
    Md5Digest Finish();

private:
    MD5_CTX m_state{};
};

}  // namespace ZQSTD
