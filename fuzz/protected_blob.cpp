// Protected blobs. The first byte chooses the way in: the whole blob through ZQVTPWD_UnprotectData, which finds
// no stored key, or its fields straight to the two decryptions with a key of the run's own, so that the fuzzer
// reaches the key material, the cipher and the checks.
//
//     0   blob
//     1   sized cipher section, uint32 CRC, envelope     (legacy, RSA)
//     2   sized cipher section, 32-byte MAC, envelope    (version 1, RSA-OAEP)
//     3   the same                                       (version 1, ECDH on P-256)

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fuzz/fuzz.h"
#include "platform/field_reader.h"
#include "std/zqvtpwd/decrypt.h"
#include "std/zqvtpwd/zqvtpwd.h"

namespace {

using ZQVTPWD::ByteView;

std::vector<uint8_t> PrivateKeyDer(EVP_PKEY* key) {
    if (!key)
        fuzz::Fail("no key");
    std::vector<uint8_t> der(static_cast<size_t>(i2d_PrivateKey(key, nullptr)));
    uint8_t* end = der.data();
    i2d_PrivateKey(key, &end);
    EVP_PKEY_free(key);
    return der;
}

const std::vector<uint8_t>& RsaKey() {
    static const std::vector<uint8_t> der = PrivateKeyDer(EVP_RSA_gen(2048));
    return der;
}

const std::vector<uint8_t>& EcKey() {
    static const std::vector<uint8_t> der = PrivateKeyDer(EVP_EC_gen("P-256"));
    return der;
}

void Decrypt(uint8_t way, ByteView fields) {
    platform::FieldReader reader(fields);
    const ByteView section = reader.SizedField();
    const auto algSection = std::string_view(reinterpret_cast<const char*>(section.data()), section.size());
    if (way == 1) {
        const auto crc = reader.Number<uint32_t>();
        const ZQVTPWD::Envelope envelope{reader.SizedField(), reader.SizedField(), reader.Rest()};
        ZQVTPWD::Decrypt(algSection, RsaKey(), envelope, crc);
    } else {
        const ByteView mac = reader.Bytes(32);
        const ZQVTPWD::Envelope envelope{reader.SizedField(), reader.SizedField(), reader.Rest()};
        ZQVTPWD::DecryptVersion1(algSection, way == 2 ? RsaKey() : EcKey(), envelope, mac);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size == 0)
        return 0;
    const uint8_t way = data[0] & 3;
    const ByteView rest(data + 1, size - 1);
    if (way == 0) {
        void* plain = nullptr;
        size_t plainSize = 0;
        if (ZQVTPWD_UnprotectData(rest.data(), rest.size(), &plain, &plainSize) == ZQVTPWD_OK)
            fuzz::Fail("a blob opens without a key");
        return 0;
    }
    // Only a forgery that meets the CRC or the MAC may decrypt; anything else is one of the module's results, which
    // travel as system errors.
    fuzz::Expect([&] { Decrypt(way, rest); }, {{ZQVTPWD::kModule, fuzz::kAnyCode},
                                               {ZQSTD::kModule, ZQSTD::ErrSystem},
                                               {ZQSTD::kModule, ZQSTD::ErrCriticalFault}});
    return 0;
}
