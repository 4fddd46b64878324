#include "std/io/path.h"

#include <fcntl.h>

#include "std/io/file_info.h"
#include "std/io/listing.h"
#include "tests/std/io/fixture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using Names = std::vector<std::wstring>;

TEST(Paths, NormaliseToOneKey) {
    EXPECT_EQ(ZQSTD_IO::NormalizePath(L"//Var\\/lib/\u00e9//"), L"\\VAR\\LIB\\\u00c9\\");
    EXPECT_ERROR(ErrBadParameter, ZQSTD_IO::NormalizePath(nullptr));
}

TEST(Paths, SplitAndJoinAgain) {
    const Names cases[] = {{L"/a.b/", L"c.tar", L".gz"},
                           {L"", L"name", L""},
                           {L"a.b\\", L"c", L""},
                           {L"/", L"", L".profile"},
                           {L"a/", L"", L""}};
    for (const Names& expected : cases) {
        const std::wstring path = expected[0] + expected[1] + expected[2];
        Names parts(3);
        ZQSTD_SplitPath(path, parts[0], parts[1], parts[2]);
        EXPECT_EQ(parts, expected);
        ZQSTD_MakePath(parts[0], parts[1], parts[2], parts[0]);
        EXPECT_EQ(parts[0], path);
    }
    std::wstring path;
    ZQSTD_MakePath(L"a", L"b", L"xml", path);
    EXPECT_EQ(path, L"a/b.xml");
    const std::wstring hundred(100, L'x');
    EXPECT_ERROR(0, ZQSTD_MakePath(hundred, hundred, std::wstring(59, L'x'), path));
    EXPECT_ERROR(ErrBadParameter, ZQSTD_MakePath(hundred, hundred, std::wstring(60, L'x'), path));
    EXPECT_EQ(PathAppend(L"", L"x"), L"x");
    EXPECT_EQ(PathAppend(L"a\\", L"x"), L"a\\x");
}

TEST(Paths, SpotParentStepsAndWildcards) {
    for (const wchar_t* path : {L"..", L"a/../b", L"A\\..", L"../a"})
        EXPECT_TRUE(ZQSTD_IO::PathHasDotDot(path));
    for (const wchar_t* path : {L"a\\..b", L"...", L"a../b"})
        EXPECT_FALSE(ZQSTD_IO::PathHasDotDot(path));
    for (const wchar_t* name : {LR"(\\?\c:\a)", L"a:b|c"})
        EXPECT_TRUE(CheckFsObjectName(name));
    for (const wchar_t* name : {L"a*b", LR"(\\?\a?b)", L"\"", L"<", L">"})
        EXPECT_FALSE(CheckFsObjectName(name));
}

using FileInfo = FolderTest;

TEST_F(FileInfo, TellsMissingFromForbidden) {
    Plant({{"d/.hidden", "12345"}, {"empty", "/"}, {"pipe", "|"}, {"closed/f", ""}});
    EXPECT_TRUE(ZQSTD_IfExists3(At("d\\.hidden"), true));
    for (const char* missing : {"D", "no/f", "d/.hidden/f"})
        EXPECT_FALSE(ZQSTD_IfExists3(At(missing), true)) << missing;
    EXPECT_TRUE(ZQSTD_IsDirectory(At("d")));
    EXPECT_FALSE(ZQSTD_IsDirectory(At("pipe")));
    EXPECT_FAILURE(ErrNotFound, 0, LocFileAccess, ZQSTD_IsDirectory(At("no")));
    EXPECT_TRUE(ZQSTD_IsEmptyDirectory(At("empty")));
    EXPECT_FALSE(ZQSTD_IsEmptyDirectory(At("d")));
    EXPECT_FAILURE(ErrNoSuchPath, 0, LocFileAccess, ZQSTD_IsEmptyDirectory(At("no")));
    EXPECT_EQ(GetSizeOfFile2(At("pipe")), 0);

    const timespec times[] = {{0, UTIME_OMIT}, {5'000'000'000, 0}};
    ::utimensat(AT_FDCWD, At("d/.hidden").c_str(), times, 0);
    EXPECT_EQ(GetFileModificationTime(At("d/.hidden")), 5'000'000'000);

    AsOrdinaryUser([&] {
        ::chmod(At("d/.hidden").c_str(), 0);
        EXPECT_EQ(GetSizeOfFile2(At("d/.hidden")), 5);
        ::chmod(At("closed").c_str(), 0);
        EXPECT_FAILURE(ErrSystem, 5, LocFileAccess, ZQSTD_IfExists3(At("closed/f"), true));
        EXPECT_FALSE(ZQSTD_IfExists(At("closed/f")));
        ::chmod(At("closed").c_str(), 0700);
    });
}

TEST_F(FileInfo, ListsByMask) {
    Plant(
        {{"b.txt", ""}, {"a.txt.txt", ""}, {"C.TXT", ""}, {"[x]", ""}, {"odd?.txt", ""}, {".h", ""}, {"sub.txt", "/"}});
    const std::pair<const char*, Names> cases[] = {
        {"*.txt", {L"a.txt.txt", L"b.txt"}},
        {"?.*", {L"C.TXT", L"a.txt.txt", L"b.txt"}},
        {"*.*", {L".h", L"C.TXT", L"[x]", L"a.txt.txt", L"b.txt"}},
        {"[x]", {L"[x]"}},
        {"b.txt**", {L"b.txt"}},
        {"b", {}},
    };
    Names names;
    for (const auto& [mask, expected] : cases) {
        ZQSTD_GetFilesByMask(At(mask), names);
        EXPECT_EQ(names, expected) << mask;
    }
    ZQSTD_GetDirsByMask(At("*"), names);
    EXPECT_EQ(names, Names{L"sub.txt"});
    ProcessFilesByMask(GfmProcess{names, true}, At("*h"));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_FAILURE(ErrNoSuchPath, 0, LocFileAccess, ZQSTD_GetFilesByMask(At("no/*"), names));
}

}  // namespace
}  // namespace io_test
