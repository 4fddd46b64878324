#pragma once

#include <string>

#include "std/base/object.h"

namespace ZQSTD {

/// A block of bytes. Its data pointer is never null. Not locked: one owner changes it at a time.
class MemoryChunk : public ZQBase {
public:
    virtual void* GetDataPtr() = 0;
    virtual size_t GetDataSize() = 0;
};

/// The growable view of a chunk.
class MemoryChunk2 : public ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQSTD::MemoryChunk2";

    virtual void* GetDataPtr() = 0;
    virtual size_t GetDataSize() = 0;

    /// Keeps the bytes that fit and leaves new ones unset. The data may move.
    virtual void Resize(size_t size) = 0;

    virtual size_t GetAllocatedSize() = 0;
};

/// A chunk of `size` bytes, copied from `data` unless that is null.
CAutoPtr<MemoryChunk> MakeMemoryChunk(const void* data, size_t size);

/// Two upper-case digits a byte; empty for null.
std::string Bin2Hex(const void* data, size_t count);
std::wstring Bin2HexW(const void* data, size_t count);
std::wstring Chunk2HexW(const CAutoPtr<MemoryChunk>& pData);

/// The same into room for twice `count` characters, without a terminator.
void Bin2Hex(const void* data, size_t count, char* digits);

/// Digits of either case. Empty when `count` is 0 or odd, or a character is no digit.
CAutoPtr<MemoryChunk> Hex2Bin(const wchar_t* text, size_t count);

}  // namespace ZQSTD

/// The bytes are left unset.
void ZQSTD_AllocMemoryChunk(size_t size, ZQSTD::MemoryChunk** ppChunk);
void ZQSTD_AllocMemoryChunk2(size_t size, ZQSTD::MemoryChunk2** ppChunk);

void ZQSTD_QueryMemoryChunk2(ZQSTD::MemoryChunk* pSrc, ZQSTD::MemoryChunk2** ppDst);
