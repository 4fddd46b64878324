// What serialization does with the heap, seen through the sanitizer's allocator.

#include <cstring>

#include "std/zqvtpwd/auto_clear.h"
#include "tests/std/par/fixture.h"

// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void*);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace ZQPAR {
namespace {

using namespace std::string_view_literals;
using Heap = WithParams;

/// The secret is a run of 'S': as bytes, in UTF-16 and in base64.
constexpr std::string_view kTracesOfSecret[] = {"SSSSSSSSSSSS", "S\0S\0S\0S\0S\0S\0"sv, "U1NTU1NTU1NT"};

struct HeapUse {
    size_t largestBlock = 0;
    int freedWithSecret = 0;
};

thread_local HeapUse* g_watched = nullptr;

void OnAllocate(const volatile void*, size_t size) {
    if (g_watched)
        g_watched->largestBlock = std::max(g_watched->largestBlock, size);
}

void OnFree(const volatile void* block) {
    if (!g_watched || !block)
        return;
    const size_t size = __sanitizer_get_allocated_size(block);
    for (const std::string_view trace : kTracesOfSecret)
        g_watched->freedWithSecret += ::memmem(const_cast<void*>(block), size, trace.data(), trace.size()) != nullptr;
}

HeapUse Watch(const std::function<void()>& action) {
    [[maybe_unused]] static const int installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
    HeapUse use;
    g_watched = &use;
    action();
    g_watched = nullptr;
    return use;
}

TEST_F(Heap, WipingLeavesNoCopyInFreedMemory) {
    for (const size_t size : {100, 100'000}) {
        const ParamsPtr params = MakeParams(
            {{L"bytes", Binary(std::string(size, 'S'))}, {L"text", (std::wstring(size, L'S') + L"😀").c_str()}});
        for (const uint32_t form : {ZQPAR_SF_BINARY, ZQPAR_SF_BINARY | ZQPAR_SF_ZLIB, 0U, ZQPAR_SF_ZLIB}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, flags " << form);
            ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> wiped;
            ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> unwiped;
            EXPECT_EQ(Watch([&] { ZQPAR_SerializeToChunk(form | ZQPAR_SF_WIPE, params, wiped.Out()); }).freedWithSecret,
                      0);
            EXPECT_GT(Watch([&] { ZQPAR_SerializeToChunk(form, params, unwiped.Out()); }).freedWithSecret, 0);
            EXPECT_TRUE(Same(Load({static_cast<const char*>(wiped->GetDataPtr()), wiped->GetDataSize()}), params));
        }
    }
}

TEST_F(Heap, AutoClearZeroesAValueThatOthersStillHold) {
    const ValuePtr value = Binary("secret");
    { const ZQVTPWD::AutoClear wiper(ValueAs<BinaryValue>(value)); }
    EXPECT_EQ(BytesOf(value), std::string(6, '\0'));
}

TEST_F(Heap, DeclaredSizesAllocateNothingAhead) {
    const std::pair<ValuePtr, int32_t> cases[] = {{MakeStringValue(L""), 0x1000000},
                                                  {MakeValue(CreateDateValue, ""), 0x2000000},
                                                  {Binary(""), 0x0FFFFFFF},
                                                  {Array({}), 0x0FFFFFFF}};
    for (const auto& [empty, size] : cases) {
        // The form of an empty value ends with its size.
        std::string form = Save(MakeParams({{L"v", empty}}));
        std::memcpy(&form[form.size() - sizeof size], &size, sizeof size);
        form = Compress(form);
        EXPECT_LT(Watch([&] { EXPECT_ERROR(ZQSTD::ErrBadFormat, Load(form)); }).largestBlock, 200'000U) << size;
    }
}

}  // namespace
}  // namespace ZQPAR
