#include "std/memory/heap_string.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "platform/process.h"
#include "std/base/shutdown.h"
#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/memory/shared_heap.h"

namespace ZQSTD {
namespace {

constexpr uint32_t kGuard = 0x57535452;

/// Lies right before the text.
struct BlockHeader {
    uint32_t guard;
    int32_t length;
};

void* AllocateOrThrow(size_t bytes) {
    void* block = ZQSTD_HeapAlloc(bytes);
    if (!block)
        ZQSTD_THROW(ErrNoMemory);
    return block;
}

wchar_t* CopyToHeap(const wchar_t* text) {
    const size_t length = std::wcslen(OrEmpty(text));
    if (length > INT32_MAX)
        ZQSTD_THROW(ErrTooLarge);
    return HeapWstrAlloc(text, static_cast<int32_t>(length));
}

void FreeText(wchar_t* text) {
    if (!text)
        return;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(text) - 1;
    if (header->guard != kGuard || header->length < 0)
        ZQSTD_FatalStop();
    platform::WipeMemory(&header->guard, sizeof header->guard);
    ZQSTD_HeapFree(header);
}

}  // namespace

wchar_t* HeapWstrAlloc(const wchar_t* text, int32_t length) {
    ZQSTD_CHECK(length >= 0, length);
    const auto count = static_cast<size_t>(length);
    auto* header =
        new (AllocateOrThrow(sizeof(BlockHeader) + (count + 1) * sizeof(wchar_t))) BlockHeader{kGuard, length};
    auto* copy = reinterpret_cast<wchar_t*>(header + 1);
    std::wcsncpy(copy, OrEmpty(text), count);
    copy[count] = L'\0';
    return copy;
}

void HeapWstr::Assign(const wchar_t* text) {
    FreeText(std::exchange(m_text, CopyToHeap(text)));
}

void HeapWstr::Free() {
    FreeText(Detach());
}

void HeapWstrArray::Allocate(size_t count, HeapWstrArray& arr) {
    ZQSTD_CHECK(!arr.m_pwstr, arr.m_pwstr);
    ZQSTD_CHECK(arr.m_nwstr == 0, arr.m_nwstr);
    if (count >= UINT32_MAX)
        ZQSTD_THROW(ErrNoMemory);
    arr.m_pwstr = static_cast<wchar_t**>(AllocateOrThrow((count + 1) * sizeof(wchar_t*)));
    arr.m_nwstr = static_cast<uint32_t>(count);
    std::fill_n(arr.m_pwstr, count + 1, nullptr);
}

void HeapWstrArray::Clear(HeapWstrArray& arr) {
    if (arr.m_pwstr)
        std::for_each(arr.begin(), arr.end(), FreeText);
    ZQSTD_HeapFree(std::exchange(arr.m_pwstr, nullptr));
    arr.m_nwstr = 0;
}

void HeapWstrArray::Reset(size_t count, HeapWstrArray& arr) {
    Clear(arr);
    Allocate(count, arr);
}

void HeapWstrArray::Set(size_t index, const wchar_t* text) {
    if (index >= m_nwstr)
        ZQSTD_THROW(ErrOutOfRange);
    FreeText(std::exchange(m_pwstr[index], CopyToHeap(text)));
}

void VectorToWstrArray(const std::vector<std::wstring>& texts, HeapWstrArray& arr) {
    HeapWstrArray built;
    HeapWstrArray::Allocate(texts.size(), built);
    for (size_t i = 0; i < texts.size(); ++i)
        built.Set(i, texts[i].c_str());
    arr = std::move(built);
}

}  // namespace ZQSTD
