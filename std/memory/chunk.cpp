#include "std/memory/chunk.h"

#include <algorithm>
#include <cstring>

#include "std/base/pointer.h"
#include "std/base/query.h"
#include "std/err/error.h"

namespace ZQSTD {
namespace {

class CMemoryChunk : public MemoryChunk, public MemoryChunk2 {
public:
    explicit CMemoryChunk(size_t size) : m_size(size) { Reallocate(size); }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return AnswerQuery<MemoryChunk2>(this, szTypeName, ppObject);
    }

    void* GetDataPtr() override { return m_data.get(); }
    size_t GetDataSize() override { return m_size; }
    size_t GetAllocatedSize() override { return m_allocated; }

    void Resize(size_t size) override {
        if (size != 0)
            Reallocate(size);
        m_size = size;
    }

private:
    void Reallocate(size_t size) {
        void* block = std::realloc(m_data.get(), std::max<size_t>(size, 1));
        if (!block)
            ZQSTD_THROW(ErrNoMemory);
        static_cast<void>(m_data.release());  // NOLINT(bugprone-unused-return-value): realloc has taken it over
        m_data.reset(static_cast<unsigned char*>(block));
        m_allocated = size;
    }

    CArrayPointer<unsigned char> m_data;
    size_t m_size;
    size_t m_allocated = 0;
};

/// -1 for anything but a hexadecimal digit.
int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    const wchar_t lower = c | 0x20;
    return lower >= L'a' && lower <= L'f' ? lower - L'a' + 10 : -1;
}

}  // namespace

CAutoPtr<MemoryChunk> MakeMemoryChunk(const void* data, size_t size) {
    CAutoPtr<MemoryChunk> chunk = MakeObject<CMemoryChunk>(size);
    if (data)
        std::memcpy(chunk->GetDataPtr(), data, size);
    return chunk;
}

void Bin2Hex(const void* data, size_t count, char* digits) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    for (const unsigned char byte : std::span(static_cast<const unsigned char*>(data), count)) {
        *digits++ = kDigits[byte >> 4];
        *digits++ = kDigits[byte & 15];
    }
}

std::string Bin2Hex(const void* data, size_t count) {
    std::string text(data ? 2 * count : 0, '0');
    Bin2Hex(data, text.size() / 2, text.data());
    return text;
}

std::wstring Bin2HexW(const void* data, size_t count) {
    const std::string text = Bin2Hex(data, count);
    return {text.begin(), text.end()};
}

std::wstring Chunk2HexW(const CAutoPtr<MemoryChunk>& pData) {
    ZQSTD_CHECK(pData, pData);
    return Bin2HexW(pData->GetDataPtr(), pData->GetDataSize());
}

CAutoPtr<MemoryChunk> Hex2Bin(const wchar_t* text, size_t count) {
    if (!text || count == 0 || count % 2 != 0)
        return nullptr;
    CAutoPtr<MemoryChunk> chunk = MakeMemoryChunk(nullptr, count / 2);
    auto* bytes = static_cast<unsigned char*>(chunk->GetDataPtr());
    for (size_t i = 0; i < count; i += 2) {
        const int high = DigitValue(text[i]);
        const int low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return nullptr;
        bytes[i / 2] = static_cast<unsigned char>(high * 16 + low);
    }
    return chunk;
}

}  // namespace ZQSTD

void ZQSTD_AllocMemoryChunk(size_t size, ZQSTD::MemoryChunk** ppChunk) {
    ZQSTD_CHECK_OUT(ppChunk);
    *ppChunk = ZQSTD::MakeObject<ZQSTD::CMemoryChunk>(size).Detach();
}

void ZQSTD_AllocMemoryChunk2(size_t size, ZQSTD::MemoryChunk2** ppChunk) {
    ZQSTD_CHECK_OUT(ppChunk);
    *ppChunk = ZQSTD::MakeObject<ZQSTD::CMemoryChunk>(size).Detach();
}

void ZQSTD_QueryMemoryChunk2(ZQSTD::MemoryChunk* pSrc, ZQSTD::MemoryChunk2** ppDst) {
    ZQSTD_CHECK(pSrc, pSrc);
    ZQSTD_CHECK_OUT(ppDst);
    const ZQSTD::CAutoPtr growable = dynamic_cast<ZQSTD::MemoryChunk2*>(pSrc);
    ZQSTD_CHECK(growable, pSrc);
    growable.CopyTo(ppDst);
}
