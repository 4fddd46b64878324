#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The process's pseudo-random generator, for delays and choices, never for secrets. Any thread may use it.
uint32_t ZQSTD_Random32();
int32_t ZQSTD_RandomInRange(int32_t first, int32_t last);
void ZQSTD_SeedRandom(uint32_t seed);

namespace ZQSTD {

using Uuid = std::array<uint8_t, 16>;
using Md5Digest = std::array<uint8_t, 16>;

void ZQSTD_UuidCreate(Uuid* out);

/// A new UUID in the usual 36 characters, lower case.
std::wstring CreateUuidString();

/// A new UUID as a short identifier that is safe in a file name: '_' stands for '/'.
std::wstring CreateUniqueId();

Md5Digest ComputeMd5(const void* data, size_t size);

/// 16 bytes as 22 characters. Not base64: the alphabet starts with the digits and the low bits come first.
std::string ToShortId(const std::array<uint8_t, 16>& bytes);

/// The MD5 of the data as a short identifier.
std::string MakeMd5Id(const void* data, size_t size);

}  // namespace ZQSTD

namespace ZQSTD_IO {

/// The MD5 of `bytes` as 32 upper-case digits.
std::wstring Md5HexDigest(std::string_view bytes);

}  // namespace ZQSTD_IO
