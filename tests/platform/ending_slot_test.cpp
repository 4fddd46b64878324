#include "platform/ending_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

/// Nothing is claimed that is not armed; what is taken back is no longer claimed; what a path claimed keeps the owner
/// waiting until the path is done, and then the slot stays closed to every path until the owner opens it again.
TEST(EndingSlot, KeepsWhatAPathClaimedFromItsOwnerUntilThePathIsDone) {
    EndingSlot slot;
    EXPECT_FALSE(slot.Claim());
    slot.Arm();
    EXPECT_TRUE(slot.Disarm());
    EXPECT_FALSE(slot.Claim());

    slot.Arm();
    ASSERT_TRUE(slot.Claim());
    EXPECT_FALSE(slot.Claim());
    std::atomic<bool> returned{false};
    bool disarmed = true;
    std::thread owner([&] {
        disarmed = slot.Disarm();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned) << "the owner took back what a path was acting on";
    slot.Finish();
    owner.join();
    EXPECT_FALSE(disarmed);
    EXPECT_FALSE(slot.IsOpen());
    EXPECT_FALSE(slot.Disarm());
    EXPECT_FALSE(slot.Claim());

    slot.Reopen();
    EXPECT_TRUE(slot.IsOpen());
    slot.Arm();
    EXPECT_TRUE(slot.Claim());
}

}  // namespace
}  // namespace platform
