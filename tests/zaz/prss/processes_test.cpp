/*
 * Checks what must hold between processes and accounts: which kind of lock is chosen, that no
 * change is lost, that other users can take the locks, and that a storage in the cloud can be
 * read, changed, moved, copied and removed. The tests run a worker program with a command and
 * paths and compare what it prints, which for a change that succeeds is nothing. Flags, umask and
 * file modes are set up before the worker starts. The tests with a second account change owners
 * and drop privileges, so they must run as root.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <list>
#include <set>

#include "std/io/file_semaphore.h"
#include "tests/support/process.h"
#include "tests/zaz/prss/fixture.h"

namespace ZQPRSS::test {
namespace {

using Words = std::vector<std::string>;

support::Command Worker(Words arguments, const Words& environment = {}) {
    arguments.insert(arguments.begin(), PRSS_WORKER);
    return {arguments, environment};
}

/// What the worker prints, which is nothing after a change that succeeds.
std::string Ask(const Words& arguments, const Words& environment = {}) {
    // Both streams are joined, so an unexpected complaint on either one spoils the comparison.
    const support::RunResult result = support::Run(Worker(arguments, environment));
    return result.out + result.err;
}

/// The same, from a worker of the user "nobody".
std::string AskAsNobody(const Words& arguments) {
    support::Command command = Worker(arguments);
    command.unprivileged = true;
    const support::RunResult result = support::Run(command);
    return result.out + result.err;
}

/// Whether "nobody" may open `path` to write.
bool NobodyWrites(const std::string& path) {
    // A child drops the privileges so that the test itself stays root, and its exit code carries
    // the answer. Really opening the file also takes the rights on the folders above it into
    // account, which the mode of the file alone would not show.
    support::Child writer([&] {
        support::DropPrivileges();
        return ::open(path.c_str(), O_WRONLY | O_CLOEXEC) >= 0 ? 1 : 0;
    });
    return writer.Wait() == 1;
}

// Through this group "nobody" may read the storage of mode 0640 below.
constexpr gid_t kNobodysGroup = 65534;

/// The umasks under which the first user of the locks makes their folders and files: the widest and a tight one.
constexpr unsigned kUmasks[] = {000, 077};

using Processes = PrssTest;

void SetAgentFlag(const wchar_t* name, uint32_t value) {
    ZQSTD::RegKey key;
    // A failed assertion leaves only this function, and the calling test goes on.
    ASSERT_EQ(key.Create(L"Software/TalvorenLab/Components/34/4852/1.0.0.0/QorventFlags"), 0U);
    ASSERT_EQ(key.SetDwordValue(name, value), 0U);
}

TEST_F(Processes, TheAgentsFlagsChooseTheKindOfLock) {
    const auto lockOf = [&](const std::string& name) {
        return Ask({"lock", m_dir.Path(name + ".dat"), m_dir.Path(name + ".lck")});
    };
    SetAgentFlag(L"ZQQRV_FLAG_TEST_VM_PERF", 2);
    EXPECT_EQ(lockOf("X"), "file");
    // The value 1 turns named locks on, where 2 did not. SS_SETTINGS keeps its file lock even so,
    // but only in that exact spelling.
    SetAgentFlag(L"ZQQRV_FLAG_TEST_VM_PERF", 1);
    EXPECT_EQ(lockOf("ss_settings"), "named");
    EXPECT_EQ(lockOf("SS_SETTINGS"), "file");
    // The named lock ignores case, so X.dat and x.dat share one. The copy must not end up waiting
    // for a lock that it holds itself.
    EXPECT_EQ(Ask({"copy", m_dir.Path("X.dat"), m_dir.Path("x.dat")}), "") << "two storages, but one named lock";
    // The flag for named locks is still 1 here, so this one outranks it.
    SetAgentFlag(L"ZQQRV_SERVER_INSTALLED", 1);
    EXPECT_EQ(lockOf("X"), "file");
}

TEST_F(Processes, LoseNoIncrementUnderEitherKindOfLock) {
    for (const uint32_t named : {0, 1}) {
        SetAgentFlag(L"ZQQRV_FLAG_TEST_VM_PERF", named);
        const support::TempDir folder;
        // Shows that the flag took effect; otherwise both rounds could test the same kind of lock.
        ASSERT_EQ(Ask({"lock", folder.Path(kMain), folder.Path("X.lck")}), named ? "named" : "file");
        // A list never moves its elements as it grows, so each running Child stays where it was
        // made.
        std::list<support::Child> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&]() -> int { support::Exec(Worker({"increment", folder.Path(kMain), "50"})); });
        // Waiting starts only after all four have been launched, so that they compete. Four
        // workers adding 50 each make 200, and a lost update would leave less.
        for (support::Child& worker : workers)
            EXPECT_EQ(worker.Wait(), 0);
        EXPECT_EQ(Ask({"read", folder.Path(kMain)}), "200") << named;
    }
}

TEST_F(Processes, EveryAccountTakesTheNamedLocksThatRootMadeWhateverItsUmask) {
    for (const unsigned mask : kUmasks) {
        SCOPED_TRACE(mask);
        // A new profile for each umask makes the folder of locks anew, under that umask.
        const support::FreshProfile profile;
        const support::TempDir folder;
        const std::string file = folder.Path(kMain);
        {
            const support::ScopedUmask umask(mask);
            SetAgentFlag(L"ZQQRV_FLAG_TEST_VM_PERF", 1);
            // The agent's flags must reach every account, and the umask narrows the registry.
            for (const auto& entry :
                 std::filesystem::recursive_directory_iterator(profile.Path("TalvorenLab/registry")))
                ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
            ::chmod(profile.Path("TalvorenLab/registry").c_str(), 0755);
            // Root goes first, so the lock and its folder are root's and made under the umask
            // being tested.
            EXPECT_EQ(Ask({"write", file, "1"}), "");
        }
        // "nobody" gets the storage's folder, so that only the lock in the profile could still
        // stop it.
        support::GiveToUnprivilegedUser(folder.Path());
        EXPECT_EQ(AskAsNobody({"lock", file, folder.Path("X.lck")}), "named");
        EXPECT_EQ(AskAsNobody({"increment", file, "1"}), "");
        EXPECT_EQ(Ask({"read", file}), "2");

        EXPECT_EQ(support::ModeOf(profile.Path("TalvorenLab")), 0755U);
        // The sticky bit lets every account add a lock but not delete those of others.
        EXPECT_EQ(support::ModeOf(profile.Path("TalvorenLab/locks")), 01777U);
        for (const auto& lock : std::filesystem::directory_iterator(profile.Path("TalvorenLab/locks"))) {
            // Others may only read a lock file, and the increment above shows that this is enough
            // to take the lock.
            EXPECT_EQ(support::ModeOf(lock.path()), 0644U) << lock.path();
            EXPECT_FALSE(NobodyWrites(lock.path())) << lock.path();
        }
    }
}

// The lock file must be readable by those who may read the storage, whatever the umask: 0644 gives
// 0644, and 0640 gives 0640 with the same group. With 0600 no other account needs it, so it is not
// left behind.
TEST_F(Processes, EveryAccountThatMayReadAStorageTakesItsLockAlsoInAFolderItMayNotWrite) {
    const struct {
        unsigned umask;
        unsigned storage;  ///< As the administrator leaves it.
        bool inNobodysGroup;
        const char* read;
        unsigned lockFile;  ///< 0 when it goes.
    } cases[] = {{000, 0644, false, "1", 0644},
                 {077, 0644, false, "1", 0644},
                 {077, 0640, true, "1", 0640},
                 {000, 0600, false, "error 1181", 0}};
    for (const auto& [mask, storage, inNobodysGroup, read, lockFile] : cases) {
        SCOPED_TRACE(testing::Message() << mask << ' ' << storage);
        const support::TempDir folder;
        const std::string file = folder.Path(kMain);
        const std::string lock = folder.Path("X.lck");
        WriteNumber(folder.WidePath(kMain), 1);
        ASSERT_EQ(::chmod(file.c_str(), storage), 0);
        ASSERT_EQ(::chown(file.c_str(), 0, inNobodysGroup ? kNobodysGroup : 0), 0);
        {
            const support::ScopedUmask umask(mask);
            const StoragePtr rootStorage = Open(folder.WidePath(kMain));
            const Transaction rootReads(rootStorage, Transaction::ForReading, 0);
            // Root's reading transaction is still open, so both readers have to share the lock
            // through the file that root made.
            EXPECT_EQ(AskAsNobody({"read", file}), read) << "beside root";
        }
        // Root has closed its storage by now. "nobody" cannot make a lock file in this folder, so
        // the one left behind must still be there.
        EXPECT_EQ(AskAsNobody({"read", file}), read) << "after root";
        if (lockFile != 0) {
            struct stat status {};
            ASSERT_EQ(::stat(lock.c_str(), &status), 0);
            EXPECT_EQ(status.st_gid, inNobodysGroup ? kNobodysGroup : 0);
            EXPECT_EQ(support::ModeOf(lock), lockFile);
            EXPECT_FALSE(NobodyWrites(lock));
        } else {
            EXPECT_FALSE(support::Exists(lock));
        }
        // It goes with the storage.
        EXPECT_EQ(Ask({"remove", file}), "");
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

TEST_F(Processes, AStorageInTheCloudIsOneBlobThatTravelsBothWays) {
    // What lies below the worker's temporary folder stays on disk, and the data folder does not lie there.
    const Words cloud = {"ZQSTD_CLOUD_STORAGE_TEST=1", "TMPDIR=" + m_dir.Path()};
    const std::string folder = ZQSTD::WideToAnsi(m_dataDir) + "4816/";
    const std::string first = folder + "first.dat", second = folder + "second.dat";
    const auto blobs = [&] {
        std::set<std::string> names;
        // Only names in the 4816 folder are gathered, wherever that folder lies in the cloud's
        // tree.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dataDir + L".testcloud")) {
            if (entry.path().parent_path().filename() == "4816")
                names.insert(entry.path().filename());
        }
        return names;
    };

    // Each command is a new process, so the number must come back from the cloud: a missing
    // storage reads as 0, then 1 is written and 1 added, which makes 2.
    EXPECT_EQ(Ask({"read", first}, cloud), "0");
    EXPECT_EQ(Ask({"write", first, "1"}, cloud), "");
    EXPECT_EQ(Ask({"increment", first, "1"}, cloud), "");
    EXPECT_EQ(blobs(), std::set<std::string>{"FIRST.DAT"});
    // Blob names are in upper case, so both names mean the same blob, and the move onto itself is
    // refused.
    EXPECT_EQ(Ask({"move", first, folder + "First.dat"}, cloud), "error 1187");
    EXPECT_EQ(Ask({"move", first, second}, cloud), "");
    EXPECT_EQ(blobs(), std::set<std::string>{"SECOND.DAT"});

    // The older file left at the target must not survive the copy, or it could later pass for a
    // state of the new storage.
    Fill(m_dir, {{kPrevious, Holding(5)}});
    EXPECT_EQ(Ask({"copy", second, m_dir.Path(kMain)}, cloud), "");
    EXPECT_EQ(FilesIn(m_dir.Path()), (Files{{kMain, Holding(2)}}));

    // The main file is damaged, so the copy takes the 3 of the backup and not the 4.
    Fill(m_dir, {{kMain, Damaged(Holding(4))}, {kBackup, Holding(3)}});
    EXPECT_EQ(Ask({"copy", m_dir.Path(kMain), second}, cloud), "");
    EXPECT_EQ(Ask({"read", second}, cloud), "3");
    EXPECT_EQ(Ask({"remove", second}, cloud), "");
    EXPECT_EQ(blobs(), std::set<std::string>());
}

}  // namespace
}  // namespace ZQPRSS::test
