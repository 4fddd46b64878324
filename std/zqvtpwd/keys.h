#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "std/base/ids.h"
#include "std/zqvtpwd/plain_buffer.h"

/// From the key id in a blob to a stored private key. Nothing is cached.
namespace ZQVTPWD {

/// A key id is the tag of a key kind, then the MD5 of the key's init string.
inline constexpr size_t kKindTagSize = 4;
inline constexpr size_t kKeyIdSize = kKindTagSize + sizeof(ZQSTD::Md5Digest);

/// That of a key stored without one, and of the key of every legacy blob.
inline constexpr const char* kDefaultInitString =
    "alg:cipher_type=RC5-OFB;key:key_type=rsaEncryption,rsa_keygen_bits=1024,rsa_keygen_pubexp=65537";

/// The stored items that hold the keys of one kind.
struct key_pair_names_t {
    std::string_view kindTag;
    const char* publicItem;
    const char* privateItem;
};

/// Null for an unknown tag.
const key_pair_names_t* FindKeyKind(std::string_view kindTag);

/// OpenSSL's number for "rsa", "dsa", "dh" or "ec"; 0 for any other name.
int GetKeyType(std::string_view name);

struct KeyRecord {
    std::string initString;
    SecretBytes key;  ///< DER.
};

/// The keys in a stored item, which holds one bare RSA key or a list.
Result AcquireKeys(const char* itemName, std::vector<KeyRecord>& keys);

Result FindKey(ByteView keyId, KeyRecord& found);

ZQSTD::Md5Digest Md5OfString(const char* text);

}  // namespace ZQVTPWD
