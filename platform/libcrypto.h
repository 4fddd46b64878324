#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "platform/secret.h"

// The use of OpenSSL that key containers and protected blobs share. A call that fails leaves its reasons in the
// thread's error queue.
namespace platform {

template <auto Free>
struct FreeWith {
    void operator()(auto* object) const { Free(object); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, FreeWith<EVP_CIPHER_free>>;

/// A library context with the legacy algorithms, set up on first use. It is not the global one, so the database
/// clients' TLS never sees them.
OSSL_LIB_CTX* CryptoLibrary();

/// PKCS #8 or the key type's traditional form; null when `der` is neither.
KeyPtr ReadPrivateKey(ByteView der);

KeyContextPtr NewKeyContext(EVP_PKEY* key);

enum class RsaPadding { Pkcs1, Oaep };

std::optional<SecretBytes> RsaDecrypt(EVP_PKEY* key, RsaPadding padding, ByteView cipherText);

/// Null when OpenSSL has no such cipher.
CipherPtr FindCipher(const char* name);

/// Decrypts one message: Start, Update, Finish. The last two append to `plain`.
class Decryptor {
public:
    explicit Decryptor(const EVP_CIPHER* cipher);

    /// False when the cipher was null or could not be set up.
    explicit operator bool() const { return m_context != nullptr; }

    size_t KeyLength() const;
    size_t IvLength() const;

    /// RC2 only, before Start.
    bool SetEffectiveKeyBits(size_t bits);

    /// Fails for a key whose length the cipher cannot take, and for an IV shorter than IvLength.
    bool Start(ByteView key, ByteView iv);

    bool Update(ByteView cipherText, SecretBytes& plain);

    /// Checks and removes the padding.
    bool Finish(SecretBytes& plain);

private:
    std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>> m_context;
};

}  // namespace platform
