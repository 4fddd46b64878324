#include <gtest/gtest.h>

#include "std/memory/chunk.h"
#include "std/memory/guarded_buffer.h"
#include "std/memory/heap_string.h"
#include "tests/support/errors.h"
#include "tests/support/process.h"

namespace ZQSTD {
namespace {

TEST(MemoryChunk, KeepsItsBytesThroughResizesAndHex) {
    const CAutoPtr<MemoryChunk> chunk = Hex2Bin(L"0a1BfF", 6);
    CAutoPtr<MemoryChunk2> growable;
    ZQSTD_QueryMemoryChunk2(chunk, growable.Out());
    growable->Resize(100'000);
    growable->Resize(2);
    EXPECT_EQ(Chunk2HexW(chunk), L"0A1B");
    growable->Resize(0);
    EXPECT_EQ(growable->GetAllocatedSize(), 2U);
    EXPECT_NE(MakeMemoryChunk(nullptr, 0)->GetDataPtr(), nullptr);

    for (const std::wstring_view text : {L"0a1", L"0g", L"", L"0\u0161"})
        EXPECT_FALSE(Hex2Bin(text.data(), text.size()));
}

TEST(HeapStrings, SurviveAliasingAndCheckTheirIndexes) {
    HeapWstr text(HeapWstrAlloc(L"abc", 5));
    text.Assign(text.Get() + 1);
    EXPECT_EQ(text.View(), L"bc");

    HeapWstrArray array;
    VectorToWstrArray({L"old"}, array);
    VectorToWstrArray({L"a", L"b"}, array);
    EXPECT_EQ(std::vector<std::wstring>(array.begin(), array.end()), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(array.m_pwstr[2], nullptr);
    EXPECT_ERROR(ErrOutOfRange, array.Set(2, L"c"));
    EXPECT_ERROR(ErrBadParameter, HeapWstrArray::Allocate(1, array));
}

TEST(Guards, StopTheProcessOnDamage) {
    const std::function<void()> damages[] = {
        [] { GuardedBuffer<char>(8).Data()[8] = 0; },
        [] {
            wchar_t* text = HeapWstrAlloc(L"abc", 3);
            text[-2] = 0;
            HeapWstr(text).Free();
        },
    };
    for (const auto& damage : damages) {
        support::Child child([&] {
            damage();
            return 0;
        });
        EXPECT_EQ(child.Wait(), 1);
    }
    EXPECT_ERROR(ErrNoMemory, GuardedBuffer<wchar_t>(SIZE_MAX / 4));
}

}  // namespace
}  // namespace ZQSTD
