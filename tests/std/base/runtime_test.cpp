#include "std/base/runtime.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "std/base/data_root.h"
#include "std/base/ids.h"
#include "std/base/module.h"
#include "std/base/shutdown.h"
#include "std/startup/command_line.h"
#include "std/thr/semaphore.h"
#include "std/thrstore/thread_store.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"

namespace ZQSTD {
namespace {

std::wstring NotFoundMessage() {
    return support::MessageOf([] { ZQSTD_THROW(ErrNotFound); });
}

TEST(Runtime, IsBuiltByTheFirstStartAndCanStartAgain) {
    const CAutoPtr<ThreadStore> store = GetThreadStore();
    ZQSTD_Initialize();
    ZQSTD_Deinitialize();
    EXPECT_EQ(GetThreadStore(), store);

    ZQSTD_Deinitialize();
    ZQSTD_Deinitialize();
    EXPECT_EQ(NotFoundMessage(), L"");
    EXPECT_EQ(ZQSTD_GetDefaultDataRoot(), L"");

    ZQSTD_Initialize();
    EXPECT_NE(GetThreadStore(), store);
    EXPECT_EQ(NotFoundMessage(), L"Object not found");
    EXPECT_EQ(ZQSTD_GetDefaultDataRoot(), L"./");
}

TEST(Runtime, WaitsForTheDataRootWhileItChanges) {
    const support::FakeClock clock;
    ObjectLock& usage = DataRootUsage();
    ASSERT_TRUE(usage.Disallow());
    std::atomic<bool> done{false};
    std::wstring root;
    std::thread reader([&] {
        root = ZQSTD_GetDefaultDataRoot();
        done = true;
    });
    EXPECT_TRUE(support::WaitUntil([&] { return done || clock.SkippedMs() >= 100; }, 5000));
    EXPECT_FALSE(done);
    usage.Allow();
    reader.join();
    EXPECT_EQ(root, L"./");
    EXPECT_EQ(clock.SkippedMs() % 10, 0U);
}

TEST(CountedModule, StaysStoppedAfterAFailedStart) {
    CountedModule module;
    EXPECT_ERROR(ErrIo, module.Start([] { ZQSTD_THROW(ErrIo); }));
    int work = 0;
    module.Stop([&] { work -= 10; });
    module.Start([&] { ++work; });
    module.Start([&] { ++work; });
    EXPECT_EQ(work, 1);
}

TEST(Shutdown, EndsSleepsAndInterruptibleWaits) {
    // In a process of its own, as the event is never reset.
    support::Child child([] {
        ZQSTD_SetShutdownFlag();
        ZQSTD_Sleep(kInfiniteSleep);
        const auto error = support::ErrorOf([] { MakeObject<SemaphoreImp>(0, true, nullptr)->Wait(-1); });
        return ZQSTD_GetShutdownFlag() && error->GetId() == ErrUnavailable && ZQERR_IsLocalized(error) ? 0 : 2;
    });
    EXPECT_EQ(child.Wait(), 0);
}

TEST(FatalStop, ExitsWithOneWithoutCrashHooks) {
    support::Child child([] {
        ZQSTD_InitCommandLine(0, GetArgv());
        return 0;
    });
    EXPECT_EQ(child.Wait(), 1);
}

TEST(Ids, FollowTheirAlphabetsAndTheStandardGenerator) {
    // The MD5 of nothing is d41d8cd9...7e; its low six bits come first.
    EXPECT_EQ(MakeMd5Id("", 0), "Kt1ZP/80oIGw0c0ciZlG+1");
    EXPECT_THAT(testing::PrintToString(CreateUuidString()),
                testing::MatchesRegex("L\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\""));
    for (int i = 0; i < 50; ++i)
        EXPECT_THAT(testing::PrintToString(CreateUniqueId()), testing::MatchesRegex("L\"[0-9A-Za-z+_]{22}\""));

    ZQSTD_SeedRandom(5489);
    EXPECT_EQ(ZQSTD_Random32(), 3499211612U);
    EXPECT_EQ(ZQSTD_RandomInRange(INT32_MIN, INT32_MAX), INT32_MIN + 581869302);
    EXPECT_EQ(ZQSTD_RandomInRange(5, 5), 5);
}

TEST(SplitCommandLine, FollowsTheQuoteAndBackslashRules) {
    const std::pair<const wchar_t*, std::vector<std::wstring>> cases[] = {
        {LR"(p)", {L"p"}},
        {LR"("a b\"c)", {L"a b\\", L"c"}},
        {L"p \ta\"b c\"d  e ", {L"p", L"ab cd", L"e"}},
        {LR"(p a\\"b)", {L"p", L"a\\b"}},
        {LR"(p a\"b a\\b x\ "")", {L"p", L"a\"b", L"a\\\\b", L"x\\", L""}},
        {LR"(p "a""b" c)", {L"p", L"a\"b c"}},
    };
    for (const auto& [line, expected] : cases) {
        int argc = 0;
        int chars = 0;
        ZQSTD_SplitCommandLine(line, nullptr, nullptr, &argc, &chars);
        std::vector<wchar_t*> argv(static_cast<size_t>(argc));
        std::vector<wchar_t> buffer(static_cast<size_t>(chars));
        ZQSTD_SplitCommandLine(line, argv.data(), buffer.data(), &argc, &chars);
        EXPECT_EQ(argv.back(), nullptr);
        EXPECT_EQ(std::vector<std::wstring>(argv.begin(), argv.end() - 1), expected) << line;
    }
}

}  // namespace
}  // namespace ZQSTD
