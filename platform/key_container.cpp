/*
 * Decrypts data whose session key comes wrapped with RSA in a key blob. Open loads the private key
 * that Decrypt needs into m_privateKey. Decrypt checks the blob's header, picks the cipher from a
 * fixed table, unwraps the session key and runs the cipher over the data.
 */
#include "platform/key_container.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>

#include "platform/field_reader.h"
#include "platform/libcrypto.h"

namespace platform {

namespace {

constexpr uint8_t kSimpleBlob = 1;
constexpr uint8_t kBlobVersion = 2;
constexpr uint32_t kRsaKeyExchange = 0xA400;

// A 40-bit key is lengthened with a salt of zeros.
constexpr size_t kShortKeySize = 5;
constexpr size_t kSaltedKeySize = 16;

constexpr std::array<uint8_t, 8> kZeroIv = {};

struct Algorithm {
    uint32_t id;
    const char* cipher;
    size_t effectiveKeyBits;  // 0 where the cipher has no such setting.
};

constexpr Algorithm kAlgorithms[] = {
    {0x6801, "RC4", 0},
    {0x6602, "RC2-CBC", 40},
    {0x6601, "DES-CBC", 0},
};

const Algorithm* FindAlgorithm(uint32_t id) {
    const auto* found = std::find_if(std::begin(kAlgorithms), std::end(kAlgorithms),
                                     [id](const Algorithm& algorithm) { return algorithm.id == id; });
    return found == std::end(kAlgorithms) ? nullptr : found;
}

std::optional<SecretBytes> UnwrapSessionKey(ByteView privateKey, ByteView reversedBlock) {
    const KeyPtr key = ReadPrivateKey(privateKey);
    // The wrapped block must be exactly as long as the modulus: 256 bytes for a 2048-bit key.
    if (!key || reversedBlock.size() != static_cast<size_t>(EVP_PKEY_get_size(key.get())))
        return std::nullopt;

    // The blob stores the block lowest byte first, while OpenSSL takes it highest byte first.
    const std::vector<uint8_t> block(reversedBlock.rbegin(), reversedBlock.rend());
    std::optional<SecretBytes> sessionKey = RsaDecrypt(key.get(), RsaPadding::Pkcs1, block);
    if (sessionKey && sessionKey->size() == kShortKeySize)
        sessionKey->resize(kSaltedKeySize);
    return sessionKey;
}

ErrorCode DecryptWith(const Algorithm& algorithm, ByteView sessionKey, ByteView cipherText, SecretBytes& plain) {
    Decryptor decryptor(FindCipher(algorithm.cipher).get());
    // Effective bits are separate from the key's length: RC2 gets 40 even with a 16-byte key, and
    // they must be set before Start.
    if (!decryptor || (algorithm.effectiveKeyBits != 0 && !decryptor.SetEffectiveKeyBits(algorithm.effectiveKeyBits)))
        return kBadAlgorithm;

    SecretBytes result;
    if (!decryptor.Start(sessionKey, kZeroIv) || !decryptor.Update(cipherText, result) || !decryptor.Finish(result))
        return kBadCryptoData;
    // Assigned only after Finish has succeeded, so a failure leaves the caller's buffer as it was.
    plain = std::move(result);
    return kSuccess;
}

}  // namespace

KeyBlobHeader ReadKeyBlobHeader(ByteView keyBlob) {
    FieldReader reader(keyBlob);
    // Braces evaluate their items from left to right, so the reads follow the blob's order: 1 + 1
    // + 2 + 4 bytes.
    return {reader.Number<uint8_t>(), reader.Number<uint8_t>(), reader.Number<uint16_t>(), reader.Number<uint32_t>()};
}

ErrorCode KeyContainer::Open(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return kNoKeyContainer;
    const ErrorCode result = ReadOwnerOnlyFile(ProductFolder() + "/keys/" + name, m_privateKey);
    return result == kFileNotFound || result == kPathNotFound ? kNoKeyContainer : result;
}

ErrorCode KeyContainer::Decrypt(ByteView keyBlob, ByteView cipherText, SecretBytes& plain) const {
    FieldReader reader(keyBlob);
    const KeyBlobHeader header = ReadKeyBlobHeader(reader.Bytes(KeyBlobHeader::kSize));
    const auto wrappedWith = reader.Number<uint32_t>();
    if (reader.Failed() || header.type != kSimpleBlob || header.version != kBlobVersion)
        return kBadCryptoData;

    const Algorithm* algorithm = FindAlgorithm(header.algorithm);
    if (!algorithm || wrappedWith != kRsaKeyExchange)
        return kBadAlgorithm;

    const std::optional<SecretBytes> sessionKey = UnwrapSessionKey(m_privateKey, reader.Rest());
    const ErrorCode result = sessionKey ? DecryptWith(*algorithm, *sessionKey, cipherText, plain) : kBadCryptoData;
    // The error queue belongs to the thread, so reasons left by a failed call could mislead its
    // next OpenSSL user. The returns above come before any OpenSSL call.
    ERR_clear_error();
    return result;
}

}  // namespace platform
