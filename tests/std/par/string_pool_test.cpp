#include "std/par/string_pool.h"

#include <thread>

#include "std/par/pooled_string.h"
#include "tests/std/par/fixture.h"
#include "tests/support/trace_capture.h"

namespace ZQPAR_STRPOOL {
namespace {

constexpr bool kPooling = true;

void UseOnce(StringsPool& pool, const std::wstring& text) {
    pool.Release(pool.Acquire(text.c_str()));
}

TEST(StringPool, SharesAndKeepsTextsByTheirLength) {
    const struct {
        bool pooling;
        std::wstring text;
        bool shared, kept;
    } cases[] = {
        {false, L"Port", false, false},
        {true, std::wstring(50, L'x'), true, true},
        {true, std::wstring(51, L'x'), true, false},
        {true, std::wstring(200, L'x'), true, false},
        {true, std::wstring(201, L'x'), false, false},
        {true, std::wstring(101, L'😀'), false, false},
    };
    for (const auto& [pooling, text, shared, kept] : cases) {
        SCOPED_TRACE(text.size());
        StringsPool pool(pooling);
        Entry* first = pool.Acquire(text.c_str());
        Entry* second = pool.Acquire(text.c_str());
        EXPECT_EQ(first->Text(), text);
        EXPECT_EQ(first == second, shared);
        EXPECT_EQ(first->count, shared ? 3 : 1);
        pool.Release(first);
        pool.Release(second);
        EXPECT_EQ(pool.Size(), kept ? 1U : 0U);
    }
}

TEST(StringPool, HashesUtf16Units) {
    EXPECT_EQ(HashOfText(L""), 0U);
    EXPECT_EQ(HashOfText(L"ab"), L'b' + 5U * L'a');
    // One character beyond the basic plane is its two surrogates.
    EXPECT_EQ(HashOfText(L"\U0001F600"), 0xDE00 + 5U * 0xD83D);
}

TEST(StringPool, KeepsNoMoreThanItsMaximumSize) {
    StringsPool pool(kPooling);
    pool.SetMaxSize(3 * 24);
    for (const wchar_t* text : {L"a", L"b", L"c", L"d"})
        UseOnce(pool, text);
    EXPECT_EQ(pool.Size(), 2U);
}

TEST(StringPool, CollectsWhatStayedUnusedSinceTheLastCollection) {
    StringsPool pool(kPooling);
    pool.SetMaxSize(80);
    Entry* held = pool.Acquire(L"h");
    UseOnce(pool, L"a");
    EXPECT_FALSE(pool.CollectGarbage());
    UseOnce(pool, L"b");

    const support::TraceCapture trace;
    EXPECT_TRUE(pool.CollectGarbage());
    EXPECT_EQ(pool.Size(), 3U);
    UseOnce(pool, L"a");
    EXPECT_TRUE(pool.CollectGarbage());
    EXPECT_EQ(pool.Size(), 2U);
    EXPECT_TRUE(trace.Contains("Removed string 'b' from the pool"));
    EXPECT_TRUE(trace.Contains("Kb (2 strings); nRemoved=1, nNotUsed=1")) << trace.Text();
    pool.Release(held);
}

TEST(StringPool, CollectsByItselfWhileThreadsUseIt) {
    constexpr int kTexts = 10'000;
    StringsPool pool(kPooling);
    pool.SetMaxSize(399'999);
    for (int i = 0; i < kTexts; ++i)
        UseOnce(pool, std::to_wstring(i));
    ASSERT_EQ(pool.Size(), kTexts);

    const std::wstring texts[] = {L"kept while unused", std::wstring(60, L'x')};
    std::vector<std::jthread> users;
    for (int thread = 0; thread < 4; ++thread) {
        users.emplace_back([&] {
            for (int i = 0; i < 10'000; ++i)
                UseOnce(pool, texts[i % 2]);
        });
    }
    users.clear();
    // Each of these leaves garbage and so counts, which makes sure of two collections.
    for (int i = 0; i < 2 * 32'768; ++i)
        UseOnce(pool, texts[0]);
    EXPECT_EQ(pool.Size(), 1U);
}

TEST(StringPool, EntriesOutliveTheirPool) {
    Entry* entry = StringsPool(kPooling).Acquire(L"late");
    EXPECT_STREQ(entry->Text(), L"late");
    ReleaseEntry(entry);
}

TEST(StringPool, ReleaseWithoutAReferenceStopsTheProcess) {
    Entry entry{0, Entry::kNullText, false};
    EXPECT_TRUE(ZQPAR::StopsTheProcess([&] { StringsPool().Release(&entry); }));
}

TEST(PooledString, CopySharesAnEntryAndOwnsABorrowedText) {
    ZQPAR::pooled_str_t text(L"abc");
    const ZQPAR::pooled_str_t copy = text;
    EXPECT_EQ(copy.c_str(), text.c_str());

    text = ZQPAR::pooled_str_t(L"own");
    const auto tail = ZQPAR::pooled_str_t::Borrow(text.c_str() + 1);
    text = tail;
    EXPECT_STREQ(text.c_str(), L"wn");
    EXPECT_STREQ(copy.c_str(), L"abc");
}

}  // namespace
}  // namespace ZQPAR_STRPOOL
