#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "tests/support/environment.h"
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

TEST(Folders, AreMadeWithoutWriteForOthersWhateverTheUmask) {
    const support::TempDir dir;
    const std::string root = dir.Path("root");
    const support::ScopedEnv profile("ALLUSERSPROFILE", root);
    const support::ScopedUmask umask(0);
    std::string lock;
    ASSERT_EQ(NamedLockPath("a/b", lock), kSuccess);
    Registry key;
    ASSERT_EQ(key.Create("Software/Product/Flags"), kSuccess);
    ASSERT_EQ(CreateFolder(dir.Path("plain")), kSuccess);
    ASSERT_EQ(CreateFolder(dir.Path("private"), true), kSuccess);

    for (const std::string& folder : {root, root + "/TalvorenLab", root + "/TalvorenLab/registry",
                                      root + "/TalvorenLab/registry/Software/Product/Flags", dir.Path("plain")})
        EXPECT_EQ(support::ModeOf(folder), 0755U) << folder;
    EXPECT_EQ(support::ModeOf(dir.Path("private")), 0700U);
    // Every user's processes make lock files there; the sticky bit keeps each one's own from the others.
    EXPECT_EQ(support::ModeOf(root + "/TalvorenLab/locks"), 01777U);
    EXPECT_EQ(lock, root + "/TalvorenLab/locks/a%2Fb.lock");
}

TEST(Folders, ThatExistAreLeftAsTheyAre) {
    const support::FreshProfile profile;
    ASSERT_EQ(::mkdir(profile.Path("TalvorenLab").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(profile.Path("TalvorenLab/locks").c_str(), 0700), 0);
    ::chmod(profile.Path("TalvorenLab").c_str(), 0775);
    std::string lock;
    ASSERT_EQ(NamedLockPath("a", lock), kSuccess);
    EXPECT_EQ(support::ModeOf(profile.Path("TalvorenLab")), 0775U);
    EXPECT_EQ(support::ModeOf(profile.Path("TalvorenLab/locks")), 0700U);
    EXPECT_EQ(CreateSharedFolder(profile.Path("TalvorenLab/locks")), kFileExists);
    EXPECT_EQ(support::ModeOf(profile.Path("TalvorenLab/locks")), 0700U);
}

}  // namespace
}  // namespace platform
