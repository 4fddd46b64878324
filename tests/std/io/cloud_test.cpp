/*
 * Runs the ordinary file functions against a cloud store that lives in folders below the data
 * folder. The Cloud fixture points the environment at a temporary folder, restarts the runtime and
 * then sets the storages up. Tests write and read through the file layer with Put and Get, and
 * compare with Blobs, which looks into the store's folders directly. Several tests do the writing
 * in a child process, so that what the parent sees must have come through the store. Others damage
 * or move parts of the store to check that failures lose nothing.
 */
#include <optional>

#include "std/base/md5.h"
#include "std/conf/config_flags.h"
#include "std/conf/line_reader.h"
#include "std/io/cloud/mask_storage.h"
#include "std/io/cloud/storages.h"
#include "std/io/cloud_path.h"
#include "std/io/cloud_setup.h"
#include "std/io/file.h"
#include "std/io/file_info.h"
#include "std/io/file_semaphore.h"
#include "std/io/listing.h"
#include "std/io/operations.h"
#include "std/memory/shared_heap.h"
#include "std/startup/product_paths.h"
#include "tests/std/io/fixture.h"
#include "tests/support/report_capture.h"

namespace io_test {
namespace {

using namespace ZQSTD;
using namespace std::string_literals;
using ZQCLOUDSTG_LOCS::SetupCloudStorages;
using Names = std::vector<std::wstring>;

// A process asks for the switch once, so it is set before the runtime base starts.
const support::ScopedEnv g_switch(ZQSTD_IO::kCloudTestVariable, "1");

/// The data folder has a mixed-case name and lies beside the temporary folder, which is always on the disk.
class Cloud : public FolderTest {
protected:
    // The order matters. TMPDIR needs its folder to exist, the restart makes the runtime read the
    // changed environment, and the storages are set up on the restarted runtime.
    Cloud() {
        Plant({{"tmp", "/"}, {"disk", "/"}});
        m_temporary.emplace("TMPDIR", At("tmp"));
        RestartRuntime();
        m_setup.emplace(SetupCloudStorages::CDefDeinitializer());
    }

    ~Cloud() override {
        // Goes back in reverse: the storages are removed while their runtime still runs, and
        // TMPDIR is restored before the restart reads the environment.
        m_setup.reset();
        m_temporary.reset();
        RestartRuntime();
    }

    Path In(const std::string& name) const { return Path(m_root + name); }

    static void Put(const Path& path, std::string_view bytes) {
        auto file = OpenFile(path, kCreateAlways, kAccessWrite, 0, true);
        file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The explicit close stores the bytes. A plain Close or Release would drop what was not
        // flushed, as AFlushedFileGoesOnWhereItWas shows.
        CloseTargetFile(file, path);
    }

    static std::string Get(const Path& path) { return ReadToEnd(OpenFile(path, kOpenExisting, kAccessRead, 0, true)); }

    /// What the blob store holds, read straight from its folders.
    Tree Blobs() const {
        // Below root, a file named like the cloud path holds the raw MD5 of its content. The
        // content lies in .contents, in a subfolder named by the last two of the 32 hex digits: a
        // digest ending in 3c is found at .contents/3c/ followed by all its digits. A store that
        // has no root folder yet counts as empty.
        Tree blobs;
        for (const auto& [name, hash] :
             support::Exists(In(".testcloud/root")) ? ReadTree(In(".testcloud/root")) : Tree()) {
            if (hash == "/")
                continue;
            const std::string digits = Bin2Hex(hash.data(), hash.size());
            blobs[name] = support::ReadFile(In(".testcloud/.contents/" + digits.substr(30) + '/' + digits));
            // Hashing the content again proves that name and bytes still belong together.
            EXPECT_EQ(ZQSTD_IO::Md5HexDigest(blobs[name]), AnsiToWide(digits));
        }
        return blobs;
    }

    /// Takes a folder below the data folder away for as long as `action` runs.
    void Without(const char* folder, const std::function<void()>& action) const {
        // The action may leave something under the old name, as the flush test does with a plain
        // file, so that is removed before the folder is renamed back. An action that throws would
        // leave the folder away.
        fs::rename(In(folder).c_str(), At("away").c_str());
        action();
        fs::remove_all(In(folder).c_str());
        fs::rename(At("away").c_str(), In(folder).c_str());
    }

    // Must stay declared before m_root, since members are initialised in that order and m_root
    // asks for the data folder this variable sets.
    const support::ScopedEnv m_profile{"ALLUSERSPROFILE", At("Mixed Case (1)")};
    const std::string m_root = WideToAnsi(GetDefaultDataDir(false));
    // Optional, so that constructor and destructor can choose when the variable and the set-up
    // come and go.
    std::optional<support::ScopedEnv> m_temporary;
    std::optional<SetupCloudStorages> m_setup;
};

TEST_F(Cloud, RulesSayWhichPathsStayOnTheDisk) {
    for (const char* name : {"4816/x.dat", "logs", "products/p/s.dat", "4816/dat/extaud/extaud_db", "EphemeralFlags/f"})
        EXPECT_TRUE(ZQSTD_IO::IsCloudPath(In(name))) << name;
    // These lie in the data folder but are kept on the disk, so the match fails while
    // inCloudFolder still becomes true. The folder "logs" itself is a cloud path, whereas
    // "logs/a.log" is not.
    for (const char* name : {"logs/a.log", "LOGS\\a", "products/p/s.lck", "a/ss_runtime.xml", "a/EphemeralFlags/f",
                             "4816/a-zqerv-4816-b/f", "4816/dat/extaud/my-extaud.db", "4852/$FTClTmp/f",
                             "4816/.working/FTServer/a.package/filesinfo.db", ".fslocks/f"}) {
        bool inCloudFolder = false;
        EXPECT_FALSE(ZQSTD_IO::MatchCloudPath(In(name), &inCloudFolder)) << name;
        EXPECT_TRUE(inCloudFolder) << name;
    }
    // Starts as true, so the check also proves that a path outside the data folder resets it.
    bool inCloudFolder = true;
    EXPECT_FALSE(ZQSTD_IO::MatchCloudPath(At("disk/f"), &inCloudFolder) || inCloudFolder);
    EXPECT_ERROR(ErrBadParameter, ZQSTD_IO::FctMaskStorage::AddPattern(L".*", 2));

    Put(In("logs/sub/a.log"), "local");
    EXPECT_EQ(support::ReadFile(In("logs/sub/a.log")), "local");
    // The lock goes to a subfolder of .fslocks, which makes two entries, so the missing folders in
    // its own path do not matter.
    const AutoFileSemaphore lock(In("no/such/folder/x.lck"), false, 0);
    EXPECT_EQ(ReadTree(In(".fslocks")).size(), 2u);
    EXPECT_EQ(Blobs(), Tree());
}

TEST_F(Cloud, TwoProcessesShareItsFiles) {
    const std::string large(250'000, 'x');
    InChild([&] {
        Put(In("Dir/One.txt"), "one");
        Put(In("Dir/Sub/large.bin"), large);
    });
    // The store keeps names in upper case, which is why "dir/one.TXT" finds the same file below.
    // EXPECT_TRUE spares the log 250,000 bytes on a mismatch.
    EXPECT_TRUE(Blobs() == (Tree{{"DIR/ONE.TXT", "one"}, {"DIR/SUB/LARGE.BIN", large}}));
    EXPECT_EQ(Get(In("dir/one.TXT")), "one");
    EXPECT_EQ(GetSizeOfFile2(In("Dir/Sub/large.bin")), 250'000);
    EXPECT_NEAR(static_cast<double>(GetFileModificationTime(In("Dir/One.txt")) - std::time(nullptr)), 0, 3600);
    EXPECT_TRUE(ZQSTD_IsDirectory(In("Dir/Sub/")));
    EXPECT_FALSE(ZQSTD_IsDirectory(In("Dir/One.txt")));
    EXPECT_FALSE(ZQSTD_IfExists3(In("Dir/One.txt/below"), true));
    EXPECT_ERROR(ErrDirectoryNotEmpty, ZQSTD_RemoveDirectory(In("Dir")));
    Names names;
    // Masks ignore case, and a folder comes back with a trailing slash. The second call replaces
    // the list left by the first.
    ZQSTD_GetFilesByMask(In("Dir/o?e.*"), names);
    EXPECT_EQ(names, Names{L"ONE.TXT"});
    ZQSTD_GetDirsByMask(In("Dir/*"), names);
    EXPECT_EQ(names, Names{L"SUB/"});

    InChild([&] {
        // Gives the copy an existing target, which it must replace.
        Put(In("Dir/Two.txt"), "replaced");
        ZQSTD_CopyFile2(In("Dir/One.txt"), In("Dir/Two.txt"));
        ZQSTD_Rename2(In("Dir/One.txt"), In("Moved.txt"));
        EXPECT_TRUE(ZQSTD_Unlink3(In("Dir/Sub/large.bin"), true, true));
    });
    EXPECT_EQ(Blobs(), (Tree{{"DIR/TWO.TXT", "one"}, {"MOVED.TXT", "one"}}));
    // The parent has to see what the other process changed.
    EXPECT_EQ(Get(In("Dir/Two.txt")), "one");

    InChild([&] { EXPECT_TRUE(ZQSTD_DeletePath2(In("Dir"), false)); });
    EXPECT_EQ(Blobs(), (Tree{{"MOVED.TXT", "one"}}));
    EXPECT_ERROR(ErrNotFound, Get(In("Dir/Two.txt")));
    // Deleting what is already gone returns false, even in the strict mode that throws on failure.
    EXPECT_FALSE(ZQSTD_DeletePath2(In("Dir"), false));
    EXPECT_FALSE(ZQSTD_Unlink3(In("Dir/Two.txt"), false, true));
}

TEST_F(Cloud, AFlushedFileGoesOnWhereItWas) {
    const support::ReportCapture reports;
    auto file = OpenFile(In("f"), kCreateAlways, kAccessWrite, 0, true);
    file->Write("abc", 3);
    // Written bytes stay out of the store until a flush or CloseTargetFile.
    EXPECT_EQ(Blobs(), Tree());
    file->Flush(true);
    // With read access, kCreateAlways does not cut the file: this reader gets "abc" below.
    const auto reader = OpenFile(In("f"), kCreateAlways, kAccessRead, 0, true);
    file->Write("def", 3);
    // A plain file where the draft folder belongs makes the flush fail. Flush(false) reports that
    // by its result, Flush(true) throws. The store keeps "abc", and the file keeps "def" for the
    // next flush, which gives "abcdef".
    Without(".testcloud/.draft", [&] {
        support::WriteFile(In(".testcloud/.draft"), "in the way");
        EXPECT_FALSE(file->Flush(false));
        EXPECT_FAILURE(ErrNotADirectory, 0, LocFileIo, file->Flush(true));
    });
    EXPECT_EQ(Blobs(), (Tree{{"F", "abc"}}));
    EXPECT_TRUE(file->Flush(false));

    // A reader keeps what it opened, and its flush must not bring that back.
    EXPECT_EQ(ReadToEnd(reader), "abc");
    reader->Flush(true);
    EXPECT_TRUE(reports.All().empty());
    // These bytes come after the last good flush, so closing drops them and leaves one report,
    // while the store stays at "abcdef".
    file->Write("lost", 4);
    file->Close();
    EXPECT_FALSE(file->Flush(false));
    file.Release();
    EXPECT_EQ(Blobs(), (Tree{{"F", "abcdef"}}));
    ASSERT_EQ(reports.All().size(), 1u);
    EXPECT_EQ(reports.All()[0].text, "Cloud-path '" + m_root + "f' not flushed");
}

TEST_F(Cloud, ReadsFromTheCacheAndNeverWritesOverWhatItCouldNotFetch) {
    Put(In("f"), "precious");
    // With the whole store away, the content must come from the local copy.
    Without(".testcloud", [&] { EXPECT_EQ(Get(In("f")), "precious"); });
    // Spoils the local file, so that the next open has to go back to the store.
    support::WriteFile(In("F"), "a damaged hash file");
    // The tree is sorted by path, so its last entry is the content file inside its subfolder, not
    // the subfolder.
    const std::string content = ".testcloud/.contents/" + ReadTree(In(".testcloud/.contents")).rbegin()->first;
    // kOpenAlways creates a missing file, but content that cannot be fetched is not a missing
    // file. Opening an empty one here would let the next flush replace "precious".
    for (const std::string& lost : {content, ".testcloud/.contents"s})
        Without(lost.c_str(),
                [&] { EXPECT_NE(support::CodeOf([&] { OpenFile(In("f"), kOpenAlways, kAccessWrite, 0, true); }), 0); });
    EXPECT_EQ(ReadToEnd(OpenFile(In("f"), kOpenAlways, kAccessReadWrite, 0, true)), "precious");
}

TEST_F(Cloud, TreesMoveInAndOut) {
    // The question mark is part of a file name and must not be taken for a wildcard when the tree
    // is moved or copied.
    WriteTree(At("disk/in"), {{"a?", "1"}, {"sub/b", "2"}});
    EXPECT_TRUE(ZQSTD_RenamePath2(At("disk/in"), In("t")));
    ZQSTD_CopyPath2(In("t"), In("u"));
    ZQSTD_Rename2(In("t"), At("disk/out"));
    EXPECT_EQ(Blobs(), (Tree{{"U/A?", "1"}, {"U/SUB/B", "2"}}));
    // Names return from the cloud in upper case; "out" keeps its case because the caller gave it.
    EXPECT_EQ(ReadTree(At("disk")), (Tree{{"out", "/"}, {"out/A?", "1"}, {"out/SUB", "/"}, {"out/SUB/B", "2"}}));
}

TEST_F(Cloud, AFailedMoveLeavesWhatWasThere) {
    Put(In("t/before"), "kept");
    Put(In("t/sub/b"), "2");
    const Tree blobs = Blobs();
    // The pipe "z" cannot be stored, so the move fails, and "a" must not stay behind in the store.
    WriteTree(At("disk/in"), {{"a", "1"}, {"z", "|"}});
    EXPECT_NE(support::CodeOf([&] { ZQSTD_RenamePath2(At("disk/in"), In("t")); }), 0);
    // Other spellings of the same file. A rename that removed the target first would destroy its
    // own source.
    for (const char* itself : {"T/BEFORE", "t//before", "t/./before"})
        EXPECT_NE(support::CodeOf([&] { ZQSTD_Rename2(In("t/before"), In(itself)); }), 0) << itself;
    EXPECT_NE(support::CodeOf([&] { ZQSTD_Rename2(In("t"), In("t/inside")); }), 0);
    EXPECT_EQ(Blobs(), blobs);

    // The plain file "SUB" blocks the folder of that name, so the move out fails. The tree
    // comparison proves that BEFORE is not left in disk/out either.
    WriteTree(At("disk/out"), {{"mine", "kept"}, {"SUB", "a file in the way"}});
    const Tree disk = ReadTree(At("disk"));
    EXPECT_ERROR(ErrNotADirectory, ZQSTD_RenamePath2(In("t"), At("disk/out")));
    EXPECT_EQ(ReadTree(At("disk")), disk);
}

TEST_F(Cloud, DiskRenamesStillReplaceAndFlagsAreSaved) {
    WriteTree(At("disk"), {{"a", "new"}, {"b", "old"}});
    ZQSTD_Rename2(At("disk/a"), At("disk/b"));
    EXPECT_EQ(ReadTree(At("disk")), (Tree{{"b", "new"}}));
    const auto flags = GetConfigFlagsPtr(L"p", L"1", L"key", FlagsRoot_Shared);
    for (const int32_t value : {1, 2}) {
        flags->SaveFlag(L"flag", value);
        EXPECT_EQ(flags->LoadFlag(L"flag", 0), value);
    }
    // Two saves leave one blob, so the second replaced the first.
    EXPECT_EQ(Blobs().size(), 1u);
}

TEST_F(Cloud, TheStoragesOwnRenamesWarnAndCopiesCount) {
    const auto storage = ZQSTD_IO::GetHashedStorage();
    const support::ReportCapture reports;
    Plant({{"disk/a", "12345"}});
    // Starts at 1 to show that the copy adds to the count: 1 + 5 bytes = 6.
    uint64_t copied = 1;
    storage->CopyFileDiskToCloud(At("disk/a"), In("kept"), false, &copied);
    EXPECT_EQ(copied, 6u);
    storage->RenameFileDiskToCloud(At("disk/a"), In("b"));
    // With false as the third argument, an existing target is refused and "kept" stays as it was.
    EXPECT_ERROR(ErrFileExists, storage->CopyFileCloudToCloud(In("b"), In("kept"), false, nullptr));
    storage->RenameFileCloudToCloud(In("b"), In("c"));
    storage->RenameFileCloudToDisk(In("c"), At("disk/d"));
    EXPECT_EQ(ReadTree(At("disk")), (Tree{{"d", "12345"}}));
    EXPECT_EQ(Blobs(), (Tree{{"KEPT", "12345"}}));
    // One warning for each of the three renames and none for the copies; index 1 is the move from
    // b to c.
    ASSERT_EQ(reports.From(L"ZQCLOUDSTG").size(), 3u);
    EXPECT_EQ(reports.All()[1].text, "Rename cloud-path '" + m_root + "b' to cloud-path '" + m_root + "c'");
    EXPECT_EQ(reports.All()[1].severity, SeverityWarning);
}

TEST_F(Cloud, RefusesPathsThatLeaveIt) {
    Names names;
    EXPECT_ERROR(ErrBadParameter, Put(In("a/../../escape"), "x"));
    EXPECT_ERROR(ErrCriticalFault, ZQSTD_IfExists3(In(""), true));
    // A wildcard before the last part of the path is refused, whereas "Dir/o?e.*" works above.
    EXPECT_ERROR(ErrNotPermitted, ZQSTD_GetFilesByMask(In("a*/b"), names));
}

TEST_F(Cloud, TheLineReaderWorksOnAPrivateCopy) {
    Put(In("f"), "line\n");
    CAutoPtr<TextFileLineReader> reader;
    EXPECT_ERROR(ErrNotFound, ZQSTD_CreateTextFileLineReader(In("missing"), true, reader.Out()));
    ZQSTD_CreateTextFileLineReader(In("f"), true, reader.Out());
    std::string line;
    reader->ReadLine(line);
    EXPECT_EQ(line, "line");
    // While the reader lives, its copy is the one entry in the temporary folder, readable by its
    // owner alone; releasing the reader removes it.
    const Tree scratch = ReadTree(At("tmp"));
    ASSERT_EQ(scratch.size(), 1u);
    EXPECT_EQ(ModeOf(At("tmp/" + scratch.begin()->first)), 0600u);
    reader.Release();
    EXPECT_EQ(ReadTree(At("tmp")), Tree());
}

TEST_F(Cloud, TheSetUpTakesAnOfferedStoreAndRemovesItAgain) {
    const auto offered = ZQSTD_IO::GetBlobStorage();
    // The fixture's set-up is still in place, and a second one beside it is refused.
    EXPECT_ERROR(ErrAssertionFailed, SetupCloudStorages second(nullptr));
    // The record holds a bare pointer. "offered" keeps the store alive after the fixture's set-up
    // is gone, and the record is cleared before "offered" ends.
    GetSharedRecord().blobStore = offered.Get();
    for (const char* value : {"1", "shared"}) {
        const support::ScopedEnv variable(ZQSTD_IO::kCloudTestVariable, value);
        bool usedOffer = false;
        // emplace destroys the previous set-up before it builds the next, so two never exist
        // together. The callback has run by the time reset returns.
        m_setup.emplace([&] { usedOffer = ZQSTD_IO::GetBlobStorage() == offered; });
        m_setup.reset();
        EXPECT_EQ(usedOffer, value == "shared"s);
    }
    GetSharedRecord().blobStore = nullptr;
    EXPECT_ERROR(ErrNotInitialized, Get(In("f")));
}

}  // namespace
}  // namespace io_test
