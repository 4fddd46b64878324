#pragma once

#include <string_view>

#include "std/zqvtpwd/plain_buffer.h"

/// The two schemes of protected blobs. `algSection` names the cipher and `privateKey` is DER. Both throw, and
/// return only a plain text that has passed its check.
namespace ZQVTPWD {

/// The three sized fields with which every blob ends.
struct Envelope {
    ByteView keyMaterial;
    ByteView iv;
    ByteView cipherText;
};

/// The key material is the session key under RSA PKCS #1 v1.5.
SecretBytes Decrypt(std::string_view algSection, ByteView privateKey, const Envelope& envelope, uint32_t expectedCrc);

/// The key material is a secret under RSA-OAEP, or the sender's point for ECDH. The MAC is HMAC-SHA3-256.
SecretBytes DecryptVersion1(std::string_view algSection, ByteView privateKey, const Envelope& envelope,
                            ByteView expectedMac);

}  // namespace ZQVTPWD
