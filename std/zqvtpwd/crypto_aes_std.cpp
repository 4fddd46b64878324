#include "std/zqvtpwd/crypto_aes_std.h"

#include <array>
#include <climits>

#include "platform/libcrypto.h"
#include "std/err/catch.h"
#include "std/zqvtpwd/error_trace.h"
#include "std/zqvtpwd/plain_buffer.h"

namespace ZQSTD_SSL {

namespace {

constexpr size_t kBlockSize = 16;
constexpr std::array<uint8_t, kBlockSize> kZeroIv = {};

}  // namespace

void DecryptDataAES(ZQSTD::MemoryChunk* pEncryptedData, ZQSTD::MemoryChunk* pKey, ZQSTD::MemoryChunk** ppData) try {
    ZQSTD_CHECK(pKey && pKey->GetDataSize() >= kAesKeySize, pKey);
    ZQSTD_CHECK(pEncryptedData, pEncryptedData);
    ZQSTD_CHECK_OUT(ppData);

    const auto cipherText = ZQVTPWD::AsBytes(pEncryptedData->GetDataPtr(), pEncryptedData->GetDataSize());
    ZQSTD_ASSERT_TEXT(cipherText.size() % kBlockSize == 0, "pEncryptedData->GetDataSize() % sizeOfBlock == 0");
    ZQSTD_ASSERT_TEXT(cipherText.size() < INT_MAX, "c_nData < INT_MAX");

    platform::Decryptor decryptor(platform::FindCipher("AES-256-CBC").get());
    platform::SecretBytes plain;
    if (!decryptor || !decryptor.Start(ZQVTPWD::AsBytes(pKey->GetDataPtr(), kAesKeySize), kZeroIv) ||
        !decryptor.Update(cipherText, plain) || !decryptor.Finish(plain)) {
        ZQVTPWD::TraceOpenSslErrors(__FILE__, __LINE__);
        ZQSTD_THROW(ZQSTD::ErrOpenSsl);
    }
    ZQSTD::MakeMemoryChunk(plain.data(), plain.size()).CopyTo(ppData);
} catch (...) {
    ZQERR_TRACE_AND_RETHROW(L"");
}

}  // namespace ZQSTD_SSL
