#pragma once

#include <cstdint>
#include <string>

#include "platform/secret.h"

namespace platform {

inline constexpr ErrorCode kBadCryptoData = 0x80090005;
inline constexpr ErrorCode kBadAlgorithm = 0x80090008;
inline constexpr ErrorCode kNoKeyContainer = 0x80090016;

/// The start of a key blob. The id of the wrapping algorithm follows, then the session key as a PKCS #1 v1.5 block
/// with its bytes reversed.
struct KeyBlobHeader {
    static constexpr size_t kSize = 8;

    uint8_t type;
    uint8_t version;
    uint16_t reserved;
    uint32_t algorithm;  ///< That of the session key: RC4, RC2-CBC or DES-CBC.
};

KeyBlobHeader ReadKeyBlobHeader(ByteView keyBlob);

/// A named RSA key of this machine: an owner-only file with the DER private key, in the folder TalvorenLab/keys
/// of %ALLUSERSPROFILE%.
class KeyContainer {
public:
    ErrorCode Open(const std::string& name);

    /// Unwraps the session key of `keyBlob` and decrypts all of `cipherText` with it.
    ErrorCode Decrypt(ByteView keyBlob, ByteView cipherText, SecretBytes& plain) const;

private:
    SecretBytes m_privateKey;
};

}  // namespace platform
