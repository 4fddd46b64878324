#include "std/gfhres/resources.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"

namespace {

using namespace GFHRES;
using namespace std::string_literals;
using DETAILS::RegisteredResources;

constexpr ResourceEntry kEntries[] = {{L"HELP", L"T", "a\r\n\0b", 5}, {L"NULL", L"T", nullptr, 1}};

TEST(Resources, AreFoundByNameWhileRegistered) {
    RegisteredResources& registry = RegisteredResources::Instance();
    {
        const ModuleResources resources(kProgramModule, kEntries);
        const ResourceEntry other[] = {{L"HELP", L"T", "x", 1}, {nullptr, L"T", "x", 1}};
        EXPECT_ERROR(ZQSTD::ErrObjectExists, registry.Register(kProgramModule, other, 1));
        EXPECT_ERROR(ZQSTD::ErrAssertionFailed, registry.Register(L"OTHER", other, 2));
        EXPECT_EQ(support::MessageOf([&] { registry.Lock(L"OTHER", L"HELP"); }),
                  L"gfhres-resource \"OTHER\" not found");

        EXPECT_EQ(GetResourceAsString(L"HELP"), "a\r\n\0b"s);
        EXPECT_EQ(GetResourceAsString(L"NULL"), "");
        EXPECT_EQ(GetResourceAsString(L"help"), "");
    }
    EXPECT_EQ(GetResourceAsString(L"HELP"), "");
}

TEST(Resources, StayWhileSomeoneReads) {
    RegisteredResources& registry = RegisteredResources::Instance();
    const support::FakeClock clock;
    registry.Register(L"M", kEntries, 1);
    const ResourceEntry* entry = registry.Lock(L"M", L"HELP");
    registry.Unlock(&kEntries[1]);

    auto removal = std::async(std::launch::async, [&] { registry.Unregister(L"M"); });
    EXPECT_TRUE(support::WaitUntil([&] { return clock.SkippedMs() > 5000; }));
    registry.Unlock(entry);
    removal.get();
    EXPECT_ERROR(ZQSTD::ErrNotFound, registry.Lock(L"M", L"HELP"));
}

}  // namespace
