#pragma once

#include <array>
#include <cstdint>

#include "platform/secret.h"

namespace ZQVTPWD {

/// RC5 with 32-bit words and 12 rounds: the cipher of legacy blobs, which OpenSSL 3 is built without.
class Rc5 {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kUsualKeySize = 16;
    static constexpr size_t kLargestKeySize = 255;

    /// `key` has 1 to kLargestKeySize bytes.
    explicit Rc5(platform::ByteView key);
    Rc5(const Rc5&) = delete;
    Rc5& operator=(const Rc5&) = delete;
    ~Rc5();

    /// 64-bit output feedback, which encrypts and decrypts alike. `iv` has at least kBlockSize bytes.
    platform::SecretBytes ApplyOfb(platform::ByteView iv, platform::ByteView data) const;

private:
    static constexpr size_t kRounds = 12;

    uint64_t Encrypt(uint64_t block) const;

    std::array<uint32_t, 2 * (kRounds + 1)> m_roundKeys;
};

}  // namespace ZQVTPWD
