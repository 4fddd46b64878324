/*
 * Checks deletion of single entries and whole trees through the file functions, and at the end the
 * FolderCursor by itself. Trees are planted with links, pipes and tight permissions, deleted as an
 * ordinary user where permissions matter, and compared with what should be left. False stands for
 * an entry that was not there, and an exception for a strict call that failed.
 */
#include <sys/resource.h>
#include <unistd.h>

#include "platform/folder_cursor.h"
#include "std/io/operations.h"
#include "tests/std/io/fixture.h"
#include "tests/support/fake_clock.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using Deletion = FolderTest;

TEST_F(Deletion, OfOneEntryTellsMissingFromFailed) {
    const support::FakeClock clock;
    Plant({{"d/f", ""}});
    EXPECT_FALSE(ZQSTD_Unlink3(At("no/f"), true, true));
    // The second argument decides whether a failure throws; a missing file gives false even with
    // true, as the line above shows.
    EXPECT_FALSE(ZQSTD_Unlink3(At("d"), false, true));
    EXPECT_FAILURE(ErrSystem, 5, LocFileDelete, ZQSTD_Unlink3(At("d"), true, true));
    EXPECT_FAILURE(ErrSystem, 267, LocDirectoryDelete, ZQSTD_RemoveDirectory(At("d/f")));
    EXPECT_FAILURE(ErrSystem, 145, LocDirectoryDelete, ZQSTD_RemoveDirectory(At("d")));
    // The failures above waited one second in all, on the fake clock.
    EXPECT_EQ(clock.SkippedMs(), 1000u);
    EXPECT_TRUE(ZQSTD_Unlink3(At("d/f"), true, true));
    EXPECT_TRUE(ZQSTD_RemoveDirectory(At("d")));
    EXPECT_FALSE(ZQSTD_RemoveDirectory(At("d")));
}

TEST_F(Deletion, TakesAReadOnlyTreeAndFollowsNoLink) {
    const Tree outside = {{"outside", "/"}, {"outside/f", "kept"}};
    Plant(outside);
    for (const bool bestEffort : {false, true}) {
        // Planted anew in each round, since the round before deleted it. The fourth name is a
        // single file name with backslashes in it; read as separators, they would lead to
        // outside/f.
        Plant({{"t/a/b/f", ""},
               {"t/a/dir", "-> ../../outside"},
               {"t/file", "-> ../outside/f"},
               {"t/..\\outside\\f", ""},
               {"t/pipe", "|"},
               {"link", "-> outside"}});
        AsOrdinaryUser([&] {
            ::chmod(At("t/a/b/f").c_str(), 0444);
            ::chmod(At("t/a/b").c_str(), 0);
            ::chmod(At("t").c_str(), 0555);
            // A path ending in ".." is refused in both modes.
            EXPECT_ERROR(ErrSystem, ZQSTD_DeletePath2(At("outside/.."), bestEffort));
            EXPECT_TRUE(ZQSTD_DeletePath2(At("t"), bestEffort));
            // The trailing slash must not turn this into a deletion of the link's target.
            EXPECT_TRUE(ZQSTD_DeletePath2(At("link/"), bestEffort));
            EXPECT_FALSE(ZQSTD_DeletePath2(At("t"), bestEffort));
            EXPECT_FALSE(ZQSTD_DeletePath2(At("t/a"), bestEffort));
        });
        EXPECT_EQ(Contents(), outside);
    }
}

TEST_F(Deletion, ThrowsOnlyWhenStrict) {
    Plant({{"sealed/t/f", ""}, {"sealed/link", "-> t"}});
    AsOrdinaryUser([&] {
        ::chmod(At("sealed").c_str(), 0555);
        for (const char* path : {"sealed/link", "sealed/t"}) {
            // Best effort returns true although the entry stays: "sealed" is not writable, so "t"
            // loses its content but not its own name. The final tree shows this.
            EXPECT_TRUE(ZQSTD_DeletePath2(At(path), true));
            EXPECT_FAILURE(ErrSystem, 5, LocDirectoryDelete, ZQSTD_DeletePath2(At(path), false));
        }
        ::chmod(At("sealed").c_str(), 0755);
        // A mount point is refused before anything in it is tried.
        EXPECT_FAILURE(ErrSystem, 32, LocDirectoryDelete, ZQSTD_DeletePath2(L"/proc", false));
    });
    EXPECT_EQ(ReadTree(At("sealed")), (Tree{{"link", "-> t"}, {"t", "/"}}));
}

TEST_F(Deletion, GoesDeeperThanPathsAndDescriptorsReach) {
    // The working folder and the descriptor limit belong to the process, so a child takes the
    // changes.
    InChild([&] {
        fs::current_path(m_dir.Path());
        // 500 levels of 11 characters make 5,500, more than Linux takes in one path, hence the
        // relative steps.
        for (int depth = 0; depth < 500; ++depth)
            ASSERT_TRUE(::mkdir("0123456789", 0700) == 0 && ::chdir("0123456789") == 0);
        // With 64 descriptors for 500 levels, the deletion cannot keep one open for each level.
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        EXPECT_TRUE(ZQSTD_DeletePath2(At("0123456789"), false));
    });
    EXPECT_EQ(Contents(), Tree());
}

TEST_F(Deletion, CannotBeLedOutOfItsTreeMidway) {
    Plant({{"t/a", "/"}, {"t/b", "/"}, {"outside", "/"}});
    platform::FolderCursor cursor;
    platform::FileStatus status;
    ASSERT_EQ(cursor.Open(At("t")), platform::kSuccess);

    // The status is taken from the folder, which is then swapped for a link. Enter must notice and
    // not end up in "outside".
    ASSERT_EQ(cursor.GetStatus("a", status), platform::kSuccess);
    fs::remove(At("t/a").c_str());
    Plant({{"t/a", "-> ../outside"}});
    EXPECT_NE(cursor.Enter("a", status), platform::kSuccess);

    ASSERT_EQ(cursor.GetStatus("b", status), platform::kSuccess);
    ASSERT_EQ(cursor.Enter("b", status), platform::kSuccess);
    // The open folder now has another parent, so going up would lead to "outside" instead of "t".
    fs::rename(At("t/b").c_str(), At("outside/b").c_str());
    EXPECT_NE(cursor.Leave(), platform::kSuccess);
}

}  // namespace
}  // namespace io_test
