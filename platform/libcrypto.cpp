/*
 * Reads keys and decrypts with RSA or a cipher, fetching algorithms from one OpenSSL library
 * context that is made on first use. A Decryptor keeps one message's state in m_context: it is
 * built from a cipher, tested for success, keyed by Start, fed by Update and ended by Finish.
 */
#include "platform/libcrypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <climits>
#include <new>

namespace platform {

namespace {

OSSL_LIB_CTX* NewCryptoLibrary() {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (!library)
        throw std::bad_alloc();

    // A provider that is not installed shows later, as an unknown algorithm.
    ERR_set_mark();
    // Loading a provider by name turns off OpenSSL's automatic loading of the default one, so both
    // are named.
    for (const char* provider : {"default", "legacy"})
        OSSL_PROVIDER_load(library, provider);
    ERR_pop_to_mark();
    return library;
}

}  // namespace

OSSL_LIB_CTX* CryptoLibrary() {
    // Never freed: a thread that has used the context touches it again when it ends.
    static OSSL_LIB_CTX* const library = NewCryptoLibrary();
    return library;
}

KeyPtr ReadPrivateKey(ByteView der) {
    if (der.empty())
        return nullptr;
    // The d2i call moves the pointer it is given past the key, so it gets a copy.
    const uint8_t* next = der.data();
    return KeyPtr(d2i_AutoPrivateKey_ex(nullptr, &next, static_cast<long>(der.size()), CryptoLibrary(), nullptr));
}

KeyContextPtr NewKeyContext(EVP_PKEY* key) {
    return KeyContextPtr(EVP_PKEY_CTX_new_from_pkey(CryptoLibrary(), key, nullptr));
}

std::optional<SecretBytes> RsaDecrypt(EVP_PKEY* key, RsaPadding padding, ByteView cipherText) {
    const KeyContextPtr context = NewKeyContext(key);
    const int mode = padding == RsaPadding::Oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING;
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(context.get(), mode) <= 0)
        return std::nullopt;

    // Only the modulus bounds the result: a short cipher text may well decrypt to more bytes than it has.
    SecretBytes plain(EVP_PKEY_get_size(key));
    // Goes in as the room and comes out as the length: with a 2048-bit key, 256 becomes 16 for a
    // 16-byte session key.
    size_t size = plain.size();
    if (EVP_PKEY_decrypt(context.get(), plain.data(), &size, cipherText.data(), cipherText.size()) <= 0)
        return std::nullopt;
    plain.resize(size);
    return plain;
}

CipherPtr FindCipher(const char* name) {
    return CipherPtr(EVP_CIPHER_fetch(CryptoLibrary(), name, nullptr));
}

Decryptor::Decryptor(const EVP_CIPHER* cipher) : m_context(EVP_CIPHER_CTX_new()) {
    // Sets the cipher alone, so that key length and RC2 bits can still change before Start. The
    // context takes its own reference to a fetched cipher, so the caller may free theirs.
    if (m_context && (!cipher || EVP_DecryptInit_ex2(m_context.get(), cipher, nullptr, nullptr, nullptr) != 1))
        m_context.reset();
}

size_t Decryptor::KeyLength() const {
    return EVP_CIPHER_CTX_get_key_length(m_context.get());
}

size_t Decryptor::IvLength() const {
    return EVP_CIPHER_CTX_get_iv_length(m_context.get());
}

bool Decryptor::SetEffectiveKeyBits(size_t bits) {
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
                                 OSSL_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(m_context.get(), params) == 1;
}

bool Decryptor::Start(ByteView key, ByteView iv) {
    if (key.empty() || key.size() > INT_MAX || iv.size() < IvLength())
        return false;
    // The init call is told no key length and reads as many bytes as the cipher wants, so the
    // length is set first and read back: 16 bytes for DES-CBC, which takes 8, are refused.
    return EVP_CIPHER_CTX_set_key_length(m_context.get(), static_cast<int>(key.size())) == 1 &&
           KeyLength() == key.size() &&
           EVP_DecryptInit_ex2(m_context.get(), nullptr, key.data(), IvLength() ? iv.data() : nullptr, nullptr) == 1;
}

bool Decryptor::Update(ByteView cipherText, SecretBytes& plain) {
    if (cipherText.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH)
        return false;
    const size_t start = plain.size();
    // A block held back earlier may come out with this input, hence the extra room. Of 24 bytes in
    // 8-byte blocks, a first call gives 16 and holds 8 for Finish.
    plain.resize(start + cipherText.size() + EVP_MAX_BLOCK_LENGTH);
    int produced = 0;
    const bool ok = EVP_DecryptUpdate(m_context.get(), &plain[start], &produced, cipherText.data(),
                                      static_cast<int>(cipherText.size())) == 1;
    plain.resize(start + (ok ? produced : 0));
    return ok;
}

bool Decryptor::Finish(SecretBytes& plain) {
    const size_t start = plain.size();
    plain.resize(start + EVP_MAX_BLOCK_LENGTH);
    int produced = 0;
    const bool ok = EVP_DecryptFinal_ex(m_context.get(), &plain[start], &produced) == 1;
    // A last block of 8 bytes with 3 of padding adds 5; a failure puts plain back to its length
    // before the call.
    plain.resize(start + (ok ? produced : 0));
    return ok;
}

}  // namespace platform
