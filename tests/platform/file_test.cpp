/*
 * Checks on real temporary folders which modes the files, folders and locks get, and what happens
 * when a name turns out to be a link or a pipe. The SwappedName tests open or lock a file, put
 * something else under its name, and then look at both the moved original and the file that the
 * planted link leads to. The mode tests set a umask first, so that the result shows what the code
 * itself decides. The last test lays out nodes with chosen owners and folder modes, which takes
 * root, and writes to them as root or as another user.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/write_target.h"
#include "tests/support/environment.h"
#include "tests/support/planted.h"

namespace platform {
namespace {

// Looks at the name itself, so a link would report its own mode and not its target's. The sticky
// and set-id bits are cut off; tests that need them use support::ModeOf.
unsigned PermissionsOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & ACCESSPERMS;
}

/// Whoever may write the folder can rename a name away and put something else there between two calls.
class SwappedName : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    // Renaming keeps the inode, so an open descriptor or a lock still belongs to the file now
    // called "moved", while the old name leads to the planted node. A second swap replaces the
    // "moved" left by the first.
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
    // Differs from the owner-only mode that the file was made with, so the change is visible. Set
    // by name instead of through the open file, it would land on the target of the planted link.
    model.permissions = 0604;
    EXPECT_EQ(file.TakeModeOf(model), kSuccess);
    EXPECT_EQ(PermissionsOf(Path("moved")), 0604U);
    EXPECT_TRUE(m_intruder.VictimIsUntouched());
}

TEST_F(SwappedName, NeitherOpensNorCreatesAnythingButARegularFile) {
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        m_intruder.Plant(Path("f"), kind);
        // Opening a pipe for reading waits until somebody writes to it, so the calls run under a
        // time limit. The lambda's true arrives as 1.
        const auto opened = support::RunWithin([&] {
            File file;
            // Creating a new file has to fail on any existing name, even on a link, which must not
            // be followed to its target.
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
        // The lock is still held on the moved file, but the name no longer leads there. Rewriting
        // by name would empty the link's target or wait on the pipe.
        EXPECT_EQ(support::RunWithin([&] {
                      Descriptor file;
                      return static_cast<int>(lock.OpenToRewrite(file));
                  }),
                  kAccessDenied);
        EXPECT_TRUE(m_intruder.VictimIsUntouched());
        // Another regular file under the name is not emptied either.
        std::filesystem::remove(Path("f"));
        // This one is a regular file, so looking at the kind of node is not enough: it has to be
        // recognised as a different file from the locked one.
        support::WriteFile(Path("f"), "someone else's");
        Descriptor file;
        EXPECT_EQ(lock.OpenToRewrite(file), kAccessDenied);
        EXPECT_EQ(support::ReadFile(Path("f")), "someone else's");
        lock.Unlock();
        std::filesystem::remove(Path("f"));
    }
}

TEST(Folders, AreMadeWithoutWriteForOthersAndThePathToTheLocksIsOpenWhateverTheUmask) {
    // With no umask, plain folders still lose write for group and others, giving 0755. With 077
    // they lose the rest as well, giving 0700.
    const struct {
        unsigned umask;
        unsigned narrowed;
    } cases[] = {{000, 0755}, {077, 0700}};
    for (const auto& [mask, narrowed] : cases) {
        SCOPED_TRACE(mask);
        const support::TempDir dir;
        const std::string root = dir.Path("root");
        // The root does not exist yet, so the calls below have to make it and the product's folder
        // themselves.
        const support::ScopedEnv profile("ALLUSERSPROFILE", root);
        const support::ScopedUmask umask(mask);
        // Whatever makes the profile's folders first, the locks can be reached through them.
        Registry key;
        // Comes before the lock path on purpose: under umask 077 the registry's own folders end up
        // 0700, and the parents made on the way must not, or other users could not reach the
        // locks.
        ASSERT_EQ(key.Create("Software/Product/Flags"), kSuccess);
        std::string lock;
        ASSERT_EQ(NamedLockPath("a/b", lock), kSuccess);
        ASSERT_EQ(CreateFolder(dir.Path("plain")), kSuccess);
        ASSERT_EQ(CreateFolder(dir.Path("private"), true), kSuccess);

        for (const std::string& folder : {root, root + "/TalvorenLab"})
            EXPECT_EQ(support::ModeOf(folder), 0755U) << folder;
        // Every user's processes make lock files there; the sticky bit keeps each one's own from the others.
        EXPECT_EQ(support::ModeOf(root + "/TalvorenLab/locks"), 01777U);
        for (const std::string& folder :
             {root + "/TalvorenLab/registry", root + "/TalvorenLab/registry/Software/Product/Flags", dir.Path("plain")})
            EXPECT_EQ(support::ModeOf(folder), narrowed) << folder;
        EXPECT_EQ(support::ModeOf(dir.Path("private")), 0700U);
        // The slash is written as %2F, so the name stays a single file in the folder and does not
        // become a path.
        EXPECT_EQ(lock, root + "/TalvorenLab/locks/a%2Fb.lock");
    }
}

TEST(LockFiles, MayBeReadByWhoeverMayLookIntoTheirFolderAndWrittenByTheirOwnerWhateverTheUmask) {
    // Group and others may each read the lock when the folder lets them pass through it. 0711
    // grants no listing but does grant passage, so the lock gets 0644; 0750 shuts others out, so
    // it gets 0640.
    const struct {
        unsigned folder;
        unsigned file;
    } cases[] = {{01777, 0644}, {0755, 0644}, {0750, 0640}, {0711, 0644}, {0700, 0600}};
    for (const unsigned mask : {000, 077}) {
        const support::ScopedUmask umask(mask);
        for (const auto& [folderMode, fileMode] : cases) {
            SCOPED_TRACE(testing::Message() << mask << ' ' << folderMode);
            const support::TempDir dir;
            ASSERT_EQ(::chmod(dir.Path().c_str(), folderMode), 0);
            FileLock lock;
            ASSERT_EQ(lock.TryLock(dir.Path("x.lock"), FileLock::Mode::Shared), kSuccess);
            EXPECT_EQ(support::ModeOf(dir.Path("x.lock")), fileMode);
            lock.Unlock();
            // One that an earlier version left open to everyone gets its mode again.
            ASSERT_EQ(::chmod(dir.Path("x.lock").c_str(), 0666), 0);
            // Locks the existing file, and in the other mode, so the mode is shown to be put right
            // on reopening as well as on creation.
            ASSERT_EQ(lock.TryLock(dir.Path("x.lock"), FileLock::Mode::Exclusive), kSuccess);
            EXPECT_EQ(support::ModeOf(dir.Path("x.lock")), fileMode);
        }
    }
}

TEST(LockFiles, OfAGuardedFileMayBeReadByItsReadersAndStayWhereTheyCouldNotMakeThemAgain) {
    // The lock takes its mode from the guarded file, or 0600 when that is missing. It is kept when
    // someone besides the owner can enter the folder and read the file but cannot create a lock
    // there. With 0750 and 0604 the group enters but cannot read, and others can read but not
    // enter, so it goes. In 01777 anyone can make it again. In 0775 the group could, but others
    // could not, so it stays.
    const struct {
        unsigned folder;
        int guarded;  ///< -1 when it is missing.
        unsigned file;
        bool kept;
    } cases[] = {{0755, 0644, 0644, true},   {0755, 0640, 0640, true},  {0755, 0600, 0600, false},
                 {0755, -1, 0600, false},    {0750, 0604, 0604, false}, {0700, 0644, 0644, false},
                 {01777, 0644, 0644, false}, {0775, 0644, 0644, true}};
    // Would cut every lock file down to 0600 if its mode were left to creation alone.
    const support::ScopedUmask umask(077);
    for (const auto& [folderMode, guardedMode, fileMode, kept] : cases) {
        SCOPED_TRACE(testing::Message() << folderMode << ' ' << guardedMode);
        const support::TempDir dir;
        if (guardedMode >= 0) {
            support::WriteFile(dir.Path("data"), "");
            ASSERT_EQ(::chmod(dir.Path("data").c_str(), guardedMode), 0);
        }
        ASSERT_EQ(::chmod(dir.Path().c_str(), folderMode), 0);
        FileLock lock;
        ASSERT_EQ(lock.TryLock(dir.Path("x.lock"), FileLock::Mode::Shared, dir.Path("data")), kSuccess);
        EXPECT_EQ(support::ModeOf(dir.Path("x.lock")), fileMode);
        lock.UnlockAndRemoveUnlessOthersNeedIt();
        EXPECT_EQ(support::Exists(dir.Path("x.lock")), kept);
    }
}

TEST(Files, AreMadeWithoutWriteForOthersWhateverTheUmask) {
    const support::TempDir dir;
    // Masks nothing, so any permission missing below was left out by the code itself.
    const support::ScopedUmask umask(0);
    File plain;
    ASSERT_EQ(plain.Open(dir.Path("plain"),
                         {.creation = OpenOptions::Creation::CreateAlways, .access = OpenOptions::Access::Write}),
              kSuccess);
    File secret;
    ASSERT_EQ(secret.Open(dir.Path("secret"), {.creation = OpenOptions::Creation::CreateNew,
                                               .access = OpenOptions::Access::Write,
                                               .ownerOnly = true}),
              kSuccess);
    // The target of the user's own link at a name that the user gave is made the same way.
    ASSERT_EQ(::symlink(dir.Path("target").c_str(), dir.Path("link").c_str()), 0);
    File target;
    WriteOutcome outcome;
    // The link points to a file that does not exist yet, so this call creates the target.
    ASSERT_EQ(OpenWriteTarget(dir.Path("link"), {}, target, outcome), kSuccess);
    ASSERT_EQ(outcome.kind, WriteOutcome::Kind::ThroughLink);

    EXPECT_EQ(PermissionsOf(dir.Path("plain")), 0644U);
    EXPECT_EQ(PermissionsOf(dir.Path("secret")), 0600U);
    EXPECT_EQ(PermissionsOf(dir.Path("target")), 0644U);
}

TEST(Folders, ThatExistAreLeftAsTheyAre) {
    const support::FreshProfile profile;
    // The umask may narrow what mkdir asks for, so the chmod below sets 0775 exactly. Neither 0775
    // nor 0700 is what creation would give these folders, so a mode that was reset would be
    // noticed.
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

/// Whether the node planted at `path` is followed or written through as it stands, rather than replaced, when a
/// result is written there as root or as the other user.
int PassesThrough(const std::string& path, support::Planted kind, bool asOtherUser) {
    // Opening a pipe for writing waits for a reader, and dropped privileges must not carry over to
    // the next case, which changes owners again.
    const std::optional<support::ExitStatus> status = support::RunWithin([&] {
        if (asOtherUser)
            support::DropPrivileges();
        File file;
        WriteOutcome outcome;
        // The result is ignored on purpose: what counts is the node found at the path afterwards.
        OpenWriteTarget(path, {}, file, outcome);
        return 0;
    });
    // Gives -1 when the run did not end with 0, which includes an empty status, 1 when the planted
    // node is still there and 0 when it was replaced.
    return status != 0 ? -1 : support::IsStillPlanted(path, kind) ? 1 : 0;
}

TEST(PassThrough, TrustsOnlyANodeThatTheUserOrTheFoldersOwnerLaidOut) {
    const support::TempDir root;
    struct Case {
        const char* what;
        support::Planted kind;
        mode_t folderMode;
        bool folderOfOtherUser;
        bool asOtherUser;
        bool secondName;
        int passes;
    };
    // A node passes when it belongs to the writing user or to the folder's owner, or when nobody
    // but that owner can put names into the folder. A second name spoils the first ground: in a
    // 0777 folder anyone may have linked root's pipe there, so its owner does not tell who laid it
    // out. In a 0755 folder of root's only root could have, so it passes.
    const Case cases[] = {
        {"root's pipe, to root", support::Planted::Fifo, 0777, false, false, false, 1},
        {"root's pipe with a second name, in a shared folder", support::Planted::Fifo, 0777, false, false, true, 0},
        {"root's pipe with a second name, in a folder of root's", support::Planted::Fifo, 0755, false, false, true, 1},
        {"root's link, to another user, in a sticky folder of root's", support::Planted::Link, 01777, false, true,
         false, 1},
        {"root's link, to another user, in a sticky folder of theirs", support::Planted::Link, 01777, true, true, false,
         0},
        {"root's pipe, to another user, in a shared folder of theirs", support::Planted::Fifo, 0777, true, true, false,
         0},
        {"root's link, to another user, in a folder of theirs alone", support::Planted::Link, 0755, true, true, false,
         1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root.Path(std::to_string(round++));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const support::Intruder laidOut;
        laidOut.Plant(folder + "/r.xml", c.kind);
        if (c.secondName) {
            // The second name lies outside the case's folder and raises the pipe's link count to
            // 2.
            ASSERT_EQ(::link((folder + "/r.xml").c_str(), root.Path("second").c_str()), 0);
        }
        if (c.folderOfOtherUser)
            support::GiveToUnprivilegedUser(folder);
        // Changes the owner of the node itself, where chown would follow a planted link to its
        // target.
        ASSERT_EQ(::lchown((folder + "/r.xml").c_str(), 0, 0), 0);
        // Comes last because mkdir's mode is subject to the umask; chmod gives the exact mode,
        // sticky bit included.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        EXPECT_EQ(PassesThrough(folder + "/r.xml", c.kind, c.asOtherUser), c.passes);
        // Frees the name for the next case, whose link call would fail on an existing one. Where
        // no second name was made, this does nothing.
        std::filesystem::remove(root.Path("second"));
    }
}

}  // namespace
}  // namespace platform
