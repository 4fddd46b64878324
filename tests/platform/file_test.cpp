#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_lock.h"
#include "tests/support/planted.h"

namespace platform {
namespace {

unsigned PermissionsOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & ACCESSPERMS;
}

/// Whoever may write the folder can rename a name away and put something else there between two calls.
class SwappedName : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    void SwapIn(support::Planted kind) const {
        std::filesystem::rename(Path("f"), Path("moved"));
        m_intruder.Plant(Path("f"), kind);
    }

    support::TempDir m_folder;
    support::Intruder m_intruder;
};

TEST_F(SwappedName, TakesTheModeOnlyForTheOpenFile) {
    File file;
    ASSERT_EQ(file.Open(Path("f"), {.creation = OpenOptions::Creation::CreateNew,
                                    .access = OpenOptions::Access::Write,
                                    .ownerOnly = true,
                                    .regularOnly = true}),
              kSuccess);
    SwapIn(support::Planted::Link);
    FileStatus model;
    ASSERT_EQ(GetFileStatus(Path("moved"), Links::Keep, model), kSuccess);
    model.permissions = 0604;
    EXPECT_EQ(file.TakeModeOf(model), kSuccess);
    EXPECT_EQ(PermissionsOf(Path("moved")), 0604U);
    EXPECT_TRUE(m_intruder.VictimIsUntouched());
}

TEST_F(SwappedName, NeitherOpensNorCreatesAnythingButARegularFile) {
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        m_intruder.Plant(Path("f"), kind);
        const auto opened = support::RunWithin([&] {
            File file;
            const ErrorCode created = file.Open(Path("f"), {.creation = OpenOptions::Creation::CreateNew,
                                                            .access = OpenOptions::Access::Write,
                                                            .regularOnly = true});
            const ErrorCode read = file.Open(Path("f"), {.regularOnly = true});
            return created == kFileExists &&
                   (kind == support::Planted::Link ? read == kSuccess : read == kAccessDenied);
        });
        // A link to a regular file may be read through; nothing is written through it.
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(m_intruder.VictimIsUntouched());
        EXPECT_TRUE(support::IsStillPlanted(Path("f"), kind));
    }
}

TEST_F(SwappedName, LeavesAnotherFileAloneWhenTheLockFileIsRewritten) {
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        support::WriteFile(Path("f"), "");
        FileLock lock;
        ASSERT_EQ(lock.TryLock(Path("f"), FileLock::Mode::Exclusive), kSuccess);
        SwapIn(kind);
        EXPECT_EQ(support::RunWithin([&] {
                      Descriptor file;
                      return static_cast<int>(lock.OpenToRewrite(file));
                  }),
                  kAccessDenied);
        EXPECT_TRUE(m_intruder.VictimIsUntouched());
        // Another regular file under the name is not emptied either.
        std::filesystem::remove(Path("f"));
        support::WriteFile(Path("f"), "someone else's");
        Descriptor file;
        EXPECT_EQ(lock.OpenToRewrite(file), kAccessDenied);
        EXPECT_EQ(support::ReadFile(Path("f")), "someone else's");
        lock.Unlock();
        std::filesystem::remove(Path("f"));
    }
}

}  // namespace
}  // namespace platform
