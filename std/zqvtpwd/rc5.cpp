#include "std/zqvtpwd/rc5.h"

#include <algorithm>
#include <bit>

#include "platform/field_reader.h"

namespace ZQVTPWD {

namespace {

constexpr uint32_t kP32 = 0xB7E15163;
constexpr uint32_t kQ32 = 0x9E3779B9;

uint32_t Rotate(uint32_t word, uint32_t count) {
    return std::rotl(word, static_cast<int>(count % 32));
}

}  // namespace

Rc5::Rc5(platform::ByteView key) {
    std::vector<uint32_t, platform::WipingAllocator<uint32_t>> words((key.size() + 3) / 4);
    for (size_t i = 0; i < key.size(); ++i)
        words[i / 4] |= uint32_t{key[i]} << (8 * (i % 4));

    for (uint32_t i = 0; i < m_roundKeys.size(); ++i)
        m_roundKeys[i] = kP32 + i * kQ32;

    uint32_t a = 0;
    uint32_t b = 0;
    for (size_t step = 0; step < 3 * std::max(m_roundKeys.size(), words.size()); ++step) {
        uint32_t& roundKey = m_roundKeys[step % m_roundKeys.size()];
        uint32_t& word = words[step % words.size()];
        a = roundKey = Rotate(roundKey + a + b, 3);
        b = word = Rotate(word + a + b, a + b);
    }
}

Rc5::~Rc5() {
    platform::WipeMemory(m_roundKeys.data(), sizeof m_roundKeys);
}

uint64_t Rc5::Encrypt(uint64_t block) const {
    uint32_t a = static_cast<uint32_t>(block) + m_roundKeys[0];
    uint32_t b = static_cast<uint32_t>(block >> 32) + m_roundKeys[1];
    for (size_t round = 1; round <= kRounds; ++round) {
        a = Rotate(a ^ b, b) + m_roundKeys[2 * round];
        b = Rotate(b ^ a, a) + m_roundKeys[2 * round + 1];
    }
    return uint64_t{b} << 32 | a;
}

platform::SecretBytes Rc5::ApplyOfb(platform::ByteView iv, platform::ByteView data) const {
    platform::SecretBytes result(data.begin(), data.end());
    auto keyStream = platform::FieldReader(iv).Number<uint64_t>();
    for (size_t i = 0; i < result.size(); ++i) {
        if (i % kBlockSize == 0)
            keyStream = Encrypt(keyStream);
        result[i] ^= static_cast<uint8_t>(keyStream >> (8 * (i % kBlockSize)));
    }
    return result;
}

}  // namespace ZQVTPWD
