#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "std/par/params.h"
#include "std/par/streams.h"

// Containers as bytes, in a binary or an XML form, compressed or not. A reader tells all that from the data.
// Damaged data is ZQSTD 1192, and so is a tree that nests more than 1,000 deep or holds a text too long to be read
// back. A null container can be written and read. Every CRC is that of the bytes before compression.

/// The binary form; without it, the XML form.
inline constexpr uint32_t ZQPAR_SF_BINARY = 0x1;
inline constexpr uint32_t ZQPAR_SF_ZLIB = 0x20000;

/// With ZQPAR_SF_ZLIB: the smallest result instead of the fastest.
inline constexpr uint32_t ZQPAR_SF_ZLIB_BEST = 0x40000;

/// Zero-fills the writer's working memory before it is freed.
inline constexpr uint32_t ZQPAR_SF_WIPE = 0x80000;

/// For reading: equal strings become one shared value.
inline constexpr uint32_t ZQPAR_DF_POOL_STRINGS = 0x1;

namespace ZQPAR {

/// Describes a form; by default the plain binary one.
struct ser_format_t {
    int32_t size = sizeof(ser_format_t);
    int32_t version = 1;
    uint32_t flags = ZQPAR_SF_BINARY;
};

/// As a buffer size: 64 KiB.
inline constexpr int kDefaultBufferSize = -1;

}  // namespace ZQPAR

/// `pFs` may be null when one of the optional results is wanted. The binary form also counts the nested containers
/// (`pnParams`) and the other values (`pnValues`).
void ZQPAR_SerializeToStream2(ZQPAR::WriteStream* pFs, const ZQPAR::ser_format_t* pFormat, ZQPAR::Params* pParams,
                              uint32_t* pCrc, int nBufferSize, int* pnParams, int* pnValues);
void ZQPAR_SerializeToStream(ZQPAR::WriteStream* pFs, const ZQPAR::ser_format_t* pFormat, ZQPAR::Params* pParams,
                             uint32_t* pCrc, int nBufferSize);
void ZQPAR_SerializeToChunk(uint32_t dwFlags, ZQPAR::Params* pParams, ZQSTD::MemoryChunk** ppChunk);

/// `nData` is the size of the data, or 0 when unknown. Binary data fills `pFormat` from its header and, when `pCrc`
/// is given, returns its own uncompressed length, whatever bytes follow it. Otherwise the result is 0.
size_t ZQPAR_DeserializeFromStream(ZQPAR::ReadStream* pFs, uint32_t dwOptions, ZQPAR::ser_format_t* pFormat,
                                   ZQPAR::Params** ppParams, uint32_t* pCrc, const void* pReserved, size_t nData);

/// The same for a block. A null or empty one gives no container and no error.
size_t ZQPAR_DeserializeFromMemory2(const void* pData, size_t nData, uint32_t* pdwFlags, ZQPAR::Params** ppParams,
                                    uint32_t* pCrc);
void ZQPAR_DeserializeFromMemory(const void* pData, size_t nData, ZQPAR::Params** ppParams);

/// `pdwFlags`, which may be null, receives the header's flags, or 0 for XML.
void ZQPAR_DeserializeFromFile(const std::wstring& wstrPath, uint32_t* pdwFlags, ZQPAR::Params** ppParams);

/// Digests of the plain binary form.
void ZQPAR_CalcMd5(ZQPAR::Params* pParams, unsigned char digest[16]);
uint32_t ZQPAR_CalcCrc(ZQPAR::Params* pParams);
