#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/unfinished_file.h"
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
}

/// A file that the open made is removed, at the name or behind the user's own link, which stays; one that was there
/// is emptied where it stands.
TEST(UnfinishedFile, IsRemovedWhenTheOpenMadeItAndEmptiedWhenItWasThere) {
    const support::TempDir folder;
    ASSERT_EQ(::symlink(folder.Path("behind.xml").c_str(), folder.Path("link.xml").c_str()), 0);
    support::WriteFile(folder.Path("own.xml"), "an earlier result");
    const struct {
        const char* given;
        const char* written;
        bool stays;
    } cases[] = {{"new.xml", "new.xml", false}, {"link.xml", "behind.xml", false}, {"own.xml", "own.xml", true}};
    for (const auto& [given, written, stays] : cases) {
        SCOPED_TRACE(given);
        File file;
        WriteOutcome outcome;
        ASSERT_EQ(OpenWriteTarget(folder.Path(given), {}, file, outcome), kSuccess);
        ASSERT_EQ(::write(file.Get(), "cut", 3), 3);
        UnfinishedFile(file, outcome).Discard();
        EXPECT_EQ(support::Exists(folder.Path(written)), stays);
        EXPECT_TRUE(!stays || support::ReadFile(folder.Path(written)).empty());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("link.xml")));
}

}  // namespace
}  // namespace platform
