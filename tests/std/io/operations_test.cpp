#include "std/io/operations.h"

#include "tests/std/io/fixture.h"

namespace io_test {
namespace {

using namespace ZQSTD;

class Operations : public FolderTest {
protected:
    /// Everything that a careless copy loses.
    const Tree m_awkward = {{"a*?\"<>", "wild"}, {"back\\slash", "/"}, {"back\\slash/..\\f", "deep"}, {"\xFF", "bytes"},
                            {"empty", "/"},      {"link", "-> empty"}, {"broken", "-> /nowhere"},     {"pipe", "|"}};
};

TEST_F(Operations, CreateFoldersUnlessAFileIsInTheWay) {
    Plant({{"file", "x"}, {"broken", "-> nowhere"}, {"link", "-> a"}});
    for (const char* path : {"a//b\\c/", "a/b", "link/d"})
        ZQSTD_CreatePath3(At(path), true);
    EXPECT_TRUE(fs::is_directory(At("a/b/c").c_str()) && fs::is_directory(At("a/d").c_str()));
    for (const char* path : {"file", "file/", "file/a/b", "broken"})
        EXPECT_FAILURE(ErrNotADirectory, 0, LocFileAccess, ZQSTD_CreatePath3(At(path), true)) << path;
    AsOrdinaryUser([&] {
        ::chmod(At("a/d").c_str(), 0555);
        EXPECT_FAILURE(ErrAccessDenied, 0, LocFileAccess, ZQSTD_CreatePath3(At("a/d/e/f"), true));
    });
}

TEST_F(Operations, RenameReplacesOnlyWhereItMay) {
    Plant({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d/f", "4"}, {"e", "/"}});
    EXPECT_FAILURE(ErrFileExists, 0, LocFileMove, ZQSTD_RenamePath2(At("a"), At("b")));
    EXPECT_FAILURE(ErrSystem, 80, LocFileMove, ZQSTD_Rename2(At("d"), At("e")));
    EXPECT_FAILURE(ErrSystem, 2, LocFileMove, ZQSTD_Rename2(At("no"), At("b")));
    EXPECT_FAILURE(ErrSystem, 3, LocFileMove, ZQSTD_Rename2(At("a"), At("no/b")));
    ZQSTD_Rename2(At("a"), At("b"));
    ZQSTD_RenameFileEx2(At("b"), At("c"), false, true);
    EXPECT_TRUE(ZQSTD_RenamePath2(At("d"), At("e/d")));
    EXPECT_EQ(Contents(), (Tree{{"c", "1"}, {"e", "/"}, {"e/d", "/"}, {"e/d/f", "4"}}));
}

TEST_F(Operations, MoveAcrossFileSystems) {
    const support::TempDir other = support::TempDirOnOtherFileSystem();
    const auto there = [&](const char* name) { return Path(other.Path(name)); };
    WriteTree(At("tree"), m_awkward);
    Plant({{"secret", "new"}});
    WriteTree(other.Path(), {{"secret", "old"}, {"taken", "/"}});
    ::chmod(At("secret").c_str(), 0640);
    ::chmod(At("tree").c_str(), 0750);
    ASSERT_NE(::rename(At("secret").c_str(), there("secret").c_str()), 0);

    EXPECT_ERROR(ErrFileExists, ZQSTD_RenamePath2(At("secret"), there("secret")));
    EXPECT_ERROR(ErrSystem, ZQSTD_Rename2(At("tree"), there("taken")));
    EXPECT_ERROR(ErrSystem, ZQSTD_Rename2(At("secret"), there("taken")));
    ZQSTD_RenameFileEx2(At("secret"), there("secret"), false, true);
    ZQSTD_Rename2(At("tree"), there("tree"));

    EXPECT_EQ(Contents(), Tree());
    EXPECT_EQ(ReadTree(there("tree")), m_awkward);
    EXPECT_EQ(ModeOf(there("tree")), 0750u);
    EXPECT_EQ(ModeOf(there("secret")), 0640u);
    fs::remove_all(there("tree").c_str());
    EXPECT_EQ(ReadTree(other.Path()), (Tree{{"secret", "new"}, {"taken", "/"}}));
}

TEST_F(Operations, CopyAFileButNeverOntoItself) {
    const std::string large(300'000, 'x');
    Plant({{"large", large}, {"small", "s"}, {"link", "-> small"}});
    fs::create_hard_link(At("small").c_str(), At("alias").c_str());
    ::chmod(At("large").c_str(), 0750);
    ZQSTD_CopyFile2(At("large"), At("copy"));
    EXPECT_TRUE(support::ReadFile(At("copy")) == large);
    EXPECT_EQ(ModeOf(At("copy")), 0750u);
    ZQSTD_CopyFile2(At("link"), At("copy"));
    EXPECT_EQ(support::ReadFile(At("copy")), "s");
    for (const char* same : {"small", "link", "alias"})
        EXPECT_EQ(std::get<2>(FailureOf([&] { ZQSTD_CopyFile2(At("small"), At(same)); })), LocFileCopy) << same;
    EXPECT_EQ(support::ReadFile(At("small")), "s");
    EXPECT_FAILURE(ErrNotFound, 0, LocFileCopy, ZQSTD_CopyFile2(At("no"), At("copy")));
}

TEST_F(Operations, CopyATreeAsItIs) {
    WriteTree(At("tree"), m_awkward);
    Plant({{"outside", "kept"}, {"old/\xFF", "-> ../outside"}});
    for (const char* target : {"new/copy", "old"}) {
        ZQSTD_CopyPath2(At("tree"), At(target));
        EXPECT_EQ(ReadTree(At(target)), m_awkward) << target;
    }
    EXPECT_EQ(support::ReadFile(At("outside")), "kept");
    EXPECT_NE(support::CodeOf([&] { ZQSTD_CopyPath2(At("tree"), At("tree/link/x/y")); }), 0);
    EXPECT_EQ(ReadTree(At("tree")), m_awkward);
}

TEST_F(Operations, CopyWhenAMoveIsDeniedAndUndoOnlyTheirOwnPart) {
    Plant({{"from/a", "1"}, {"from/sub/b", "2"}, {"from/z", "3"}, {"to/before", "kept"}});
    AsOrdinaryUser([&] {
        // A folder that changes its parent must itself be writable.
        ::chmod(At("from").c_str(), 0555);
        ::chmod(At("from/z").c_str(), 0);
        const Tree before = ReadTree(At("to"));
        EXPECT_FAILURE(ErrAccessDenied, 0, LocFileMove, ZQSTD_RenamePath2(At("from"), At("to/new")));
        EXPECT_EQ(ReadTree(At("to")), before);

        ::chmod(At("from/z").c_str(), 0600);
        EXPECT_TRUE(ZQSTD_RenamePath2(At("from"), At("to/new")));
        EXPECT_FALSE(support::Exists(At("from")));
        EXPECT_EQ(ReadTree(At("to/new")), (Tree{{"a", "1"}, {"sub", "/"}, {"sub/b", "2"}, {"z", "3"}}));
        ::chmod(At("to/new").c_str(), 0755);
    });
}

TEST_F(Operations, PassAFilesModeToItsReplacement) {
    Plant({{"old", ""}, {"new", ""}});
    ::chmod(At("old").c_str(), 0640);
    KeepFileMode(At("old"), At("new"));
    KeepFileMode(At("missing"), At("new"));
    EXPECT_EQ(ModeOf(At("new")), 0640u);
}

}  // namespace
}  // namespace io_test
