#pragma once

#include "std/memory/chunk.h"

namespace ZQSTD_SSL {

inline constexpr size_t kAesKeySize = 32;

/// AES-256-CBC with a zero IV and PKCS #7 padding, under the first kAesKeySize bytes of `pKey`. The caller wipes
/// the result.
void DecryptDataAES(ZQSTD::MemoryChunk* pEncryptedData, ZQSTD::MemoryChunk* pKey, ZQSTD::MemoryChunk** ppData);

}  // namespace ZQSTD_SSL
