// The EVP interface would load OpenSSL's configuration and providers at every start of the program.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "std/base/md5.h"

#include "platform/process.h"
#include "std/memory/chunk.h"

namespace ZQSTD {

Md5Context::Md5Context() {
    MD5_Init(&m_state);
}

Md5Context::~Md5Context() {
    platform::WipeMemory(&m_state, sizeof m_state);
}

void Md5Context::Update(const void* data, size_t size) {
    MD5_Update(&m_state, data, size);
}

Md5Digest Md5Context::Finish() {
    Md5Digest digest{};
    MD5_Final(digest.data(), &m_state);
    return digest;
}

Md5Digest ComputeMd5(const void* data, size_t size) {
    Md5Context context;
    context.Update(data, size);
    return context.Finish();
}

}  // namespace ZQSTD

std::wstring ZQSTD_IO::Md5HexDigest(std::string_view bytes) {
    const ZQSTD::Md5Digest digest = ZQSTD::ComputeMd5(bytes.data(), bytes.size());
    return ZQSTD::Bin2HexW(digest.data(), digest.size());
}
