#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "std/zqvtpwd/plain_buffer.h"

// An init string describes a key: sections such as "alg:..." separated by ';', each a list of name=value pairs
// separated by ','.
namespace ZQVTPWD {

/// The symmetric cipher of one blob.
class Cipher {
public:
    virtual ~Cipher() = default;

    virtual size_t KeyLength() const = 0;
    virtual size_t IvLength() const = 0;

    /// Uses the whole of `key`, and needs IvLength bytes of `iv`. The caller must check the result's integrity.
    virtual std::optional<SecretBytes> Decrypt(ByteView key, ByteView iv, ByteView cipherText) = 0;
};

/// The rest of the first section that starts with `prefix`; empty when none does.
std::string_view GetInitStringSection(std::string_view initString, std::string_view prefix);

/// The cipher that an "alg:" section names with its only parameter. Never null.
std::unique_ptr<Cipher> GetCipherByInitString(std::string_view section);

}  // namespace ZQVTPWD
