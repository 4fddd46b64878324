#include "std/zqvtpwd/decrypt.h"

#include <openssl/crypto.h>

#include "platform/libcrypto.h"
#include "std/base/crc32.h"
#include "std/trc/trace.h"
#include "std/zqvtpwd/cipher.h"
#include "std/zqvtpwd/keys.h"
#include "std/zqvtpwd/result.h"

namespace ZQVTPWD {

namespace {

using platform::KeyContextPtr;
using platform::KeyPtr;
using platform::RsaPadding;

KeyPtr LoadPrivateKey(ByteView der) {
    KeyPtr key = platform::ReadPrivateKey(der);
    ZQVTPWD_CHECK_OPENSSL(key, ZQVTPWD_E_PRIVATEKEY);
    return key;
}

bool IsOfType(EVP_PKEY* key, std::string_view typeName) {
    return EVP_PKEY_get_base_id(key) == GetKeyType(typeName);
}

SecretBytes DecryptEnvelope(Cipher& cipher, ByteView key, const Envelope& envelope, Result failure) {
    if (envelope.iv.size() < cipher.IvLength())
        ZQVTPWD_THROW(ZQVTPWD_E_FORMAT);
    std::optional<SecretBytes> plain = cipher.Decrypt(key, envelope.iv, envelope.cipherText);
    ZQVTPWD_CHECK_OPENSSL(plain, failure);
    return std::move(*plain);
}

void CheckCrc(ByteView plain, uint32_t expected) {
    const uint32_t actual = ZQSTD::ComputeCrc32(plain.data(), plain.size());
    if (actual == expected)
        return;
    ZQSTD_TRACE(4, kModule, L"%hs: checksums do not match actual '%x', expected '%x'", "ZQVTPWD::Decrypt", actual,
                expected);
    ZQVTPWD_THROW(ZQVTPWD_E_INTEGRITY);
}

void CheckMac(ByteView plain, ByteView secret, ByteView expected) {
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t size = 0;
    ZQVTPWD_CHECK_OPENSSL(EVP_Q_mac(platform::CryptoLibrary(), "HMAC", nullptr, "SHA3-256", nullptr, secret.data(),
                                    secret.size(), plain.data(), plain.size(), mac, sizeof mac, &size),
                          L"HMAC calc failed");
    if (size != expected.size() || CRYPTO_memcmp(mac, expected.data(), size) != 0)
        ZQVTPWD_THROW(ZQVTPWD_E_INTEGRITY);
}

SecretBytes UnwrapSecret(EVP_PKEY* key, ByteView wrapped) {
    ZQVTPWD_CHECK_OPENSSL(EVP_PKEY_get_size(key) > 0, L"RSA_size failed");
    std::optional<SecretBytes> secret = platform::RsaDecrypt(key, RsaPadding::Oaep, wrapped);
    ZQVTPWD_CHECK_OPENSSL(secret, L"RSA_public_decrypt failed");
    return std::move(*secret);
}

// The public key that `point` is on the curve of `own`.
KeyPtr ReadSenderKey(EVP_PKEY* own, ByteView point) {
    KeyPtr sender(EVP_PKEY_new());
    ZQVTPWD_CHECK_OPENSSL(sender, ZQVTPWD_E_NOOBJECT);
    ZQVTPWD_CHECK_OPENSSL(EVP_PKEY_copy_parameters(sender.get(), own) == 1, L"EC_KEY_set_group failed");
    ZQVTPWD_CHECK_OPENSSL(EVP_PKEY_set1_encoded_public_key(sender.get(), point.data(), point.size()) == 1,
                          L"EC_POINT_oct2point failed");
    const KeyContextPtr context = platform::NewKeyContext(sender.get());
    ZQVTPWD_CHECK_OPENSSL(context && EVP_PKEY_public_check(context.get()) == 1, L"EC_KEY_check_key failed");
    return sender;
}

// Replaces `secret` by its SHA-2 digest of the same length; false when there is no such digest.
bool HashKdf(SecretBytes& secret) {
    constexpr std::pair<size_t, const char*> kDigests[] = {{32, "SHA256"}, {48, "SHA384"}, {64, "SHA512"}};
    for (const auto& [size, digest] : kDigests) {
        if (size == secret.size())
            return EVP_Q_digest(platform::CryptoLibrary(), digest, nullptr, secret.data(), size, secret.data(),
                                nullptr) == 1;
    }
    return false;
}

SecretBytes AgreeOnSecret(EVP_PKEY* key, ByteView senderPoint) {
    const KeyPtr sender = ReadSenderKey(key, senderPoint);
    const KeyContextPtr context = platform::NewKeyContext(key);
    size_t size = 0;
    const bool ready = context && EVP_PKEY_derive_init(context.get()) == 1 &&
                       EVP_PKEY_derive_set_peer(context.get(), sender.get()) == 1 &&
                       EVP_PKEY_derive(context.get(), nullptr, &size) == 1;
    SecretBytes secret(size);
    ZQVTPWD_CHECK_OPENSSL(ready && EVP_PKEY_derive(context.get(), secret.data(), &size) == 1 && HashKdf(secret),
                          L"ECDH_compute_key failed");
    return secret;
}

SecretBytes DeriveSecret(EVP_PKEY* key, ByteView keyMaterial) {
    if (IsOfType(key, "rsa"))
        return UnwrapSecret(key, keyMaterial);
    if (IsOfType(key, "ec"))
        return AgreeOnSecret(key, keyMaterial);
    ZQVTPWD_THROW(ZQVTPWD_E_PRIVATEKEY);
}

}  // namespace

SecretBytes Decrypt(std::string_view algSection, ByteView privateKey, const Envelope& envelope, uint32_t expectedCrc) {
    const std::unique_ptr<Cipher> cipher = GetCipherByInitString(algSection);
    const KeyPtr key = LoadPrivateKey(privateKey);
    const std::optional<SecretBytes> sessionKey =
        platform::RsaDecrypt(key.get(), RsaPadding::Pkcs1, envelope.keyMaterial);
    ZQVTPWD_CHECK_OPENSSL(sessionKey, ZQVTPWD_E_DECRYPT_LEGACY);

    SecretBytes plain = DecryptEnvelope(*cipher, *sessionKey, envelope, ZQVTPWD_E_DECRYPT_LEGACY);
    CheckCrc(plain, expectedCrc);
    return plain;
}

SecretBytes DecryptVersion1(std::string_view algSection, ByteView privateKey, const Envelope& envelope,
                            ByteView expectedMac) {
    const std::unique_ptr<Cipher> cipher = GetCipherByInitString(algSection);
    const SecretBytes secret = DeriveSecret(LoadPrivateKey(privateKey).get(), envelope.keyMaterial);
    if (secret.size() < cipher->KeyLength())
        ZQSTD_THROW_TEXT(ZQSTD::ErrCriticalFault, L"symmetric cipher key length > symmetric key");

    const ByteView key = ByteView(secret).first(cipher->KeyLength());
    SecretBytes plain = DecryptEnvelope(*cipher, key, envelope, ZQVTPWD_E_DECRYPT_V1);
    CheckMac(plain, secret, expectedMac);
    return plain;
}

}  // namespace ZQVTPWD
