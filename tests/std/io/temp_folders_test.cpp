#include "std/io/temp_folders.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "std/startup/suffix.h"
#include "tests/std/io/fixture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using namespace ZQSTD::ZQSTDTMP;
using TempFolders = FolderTest;

TEST_F(TempFolders, AreNamedByTheEnvironmentTheUserAndTheInstance) {
    InChild([&] {
        const support::ScopedEnv first("TMPDIR", "");
        const support::ScopedEnv second("TMP", m_dir.Path());
        RestartRuntime();
        EXPECT_EQ(Contents(), Tree());
        EXPECT_THAT(WideToAnsi(TmpGetCloudCopyPath().substr(m_dir.WidePath().size())),
                    testing::MatchesRegex("/[-0-9a-f]{36}\\.cloud"));
        EXPECT_NE(TmpGetCloudCopyPath(), TmpGetCloudCopyPath());
        const std::wstring id = TmpGetUserId();
        EXPECT_THAT(WideToAnsi(id), testing::MatchesRegex("zqfh-[0-9A-F]{16}"));
        SetLlSuffix(L"abc");
        EXPECT_NE(TmpGetUserId(), id);

        const support::ScopedEnv missing("TMPDIR", At("missing"));
        RestartRuntime();
        EXPECT_EQ(GetTmpData()->TmpGetSysRootFolder(), L"/tmp");
    });
}

TEST_F(TempFolders, AreCleanedOnlyWhenFreeAndReal) {
    InChild([&] {
        const support::ScopedEnv root("TMPDIR", m_dir.Path());
        RestartRuntime();
        const std::string id = WideToAnsi(TmpGetUserId());
        const Tree outside = {{"outside", "/"}, {"outside/f", "kept"}};
        Plant(outside);
        Plant({{id + "/left/over", "x"}});

        platform::FileLock holder;
        ASSERT_EQ(holder.TryLock(At(id + ".lck"), platform::FileLock::Mode::Shared), platform::kSuccess);
        RestartRuntime();
        EXPECT_TRUE(support::Exists(At(id + "/left/over")));
        holder.Unlock();
        RestartRuntime();
        EXPECT_EQ(Contents(), outside);

        // Only root can give a folder away; anyone else owns whatever they plant.
        if (::geteuid() == 0) {
            Plant({{id + "/theirs", "x"}});
            support::GiveToUnprivilegedUser(At(id));
            RestartRuntime();
            EXPECT_TRUE(support::Exists(At(id + "/theirs")));
            fs::remove_all(At(id).c_str());
        }

        for (const Tree::value_type& link : Tree{{id, "-> outside"}, {id + ".lck", "-> outside/new"}}) {
            Plant({link});
            const Tree planted = Contents();
            RestartRuntime();
            EXPECT_EQ(Contents(), planted);
        }
    });
}

}  // namespace
}  // namespace io_test
