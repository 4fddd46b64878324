#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/write_target.h"
#include "tests/support/files.h"

namespace platform {
namespace {

int OpenDescriptors() {
    int count = 0;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (::readdir(listing) != nullptr)
            ++count;
        ::closedir(listing);
    }
    return count;
}

/// The signal paths may discard the unfinished file from another thread at any moment, also while its writer
/// forgets it: only one of them reads the slot's descriptors, none is closed while the other reads it, and the slot
/// is free for the next file either way. Under TSan a read of a slot that is being closed is a race.
TEST(UnfinishedFile, IsDiscardedOrForgottenAndNeverReadWhileItIsClosed) {
    const support::TempDir folder;
    const int before = OpenDescriptors();
    for (int round = 0; round < 200; ++round) {
        File file;
        WriteOutcome outcome;
        ASSERT_EQ(OpenWriteTarget(folder.Path("r.xml"), {}, file, outcome), kSuccess);
        std::optional<UnfinishedFile> unfinished(std::in_place, file, outcome);
        std::atomic<bool> started{false};
        std::thread signalPath([&] {
            started = true;
            DiscardUnfinishedFile();
        });
        while (!started) {
        }
        unfinished.reset();
        signalPath.join();
    }
    EXPECT_EQ(OpenDescriptors(), before);

    File file;
    WriteOutcome outcome;
    ASSERT_EQ(OpenWriteTarget(folder.Path("new.xml"), {}, file, outcome), kSuccess);
    UnfinishedFile unfinished(file, outcome);
    unfinished.Discard();
    EXPECT_FALSE(support::Exists(folder.Path("new.xml")));
}

}  // namespace
}  // namespace platform
