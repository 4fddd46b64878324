#include <sys/stat.h>

#include "platform/text.h"
#include "std/base/crc32.h"
#include "std/base/query.h"
#include "std/par/serialize.h"
#include "tests/support/planted.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"
#include "tests/zaz/prss/fixture.h"
#include "zaz/prss/named_lock.h"
#include "zaz/prss/ss_props.h"
#include "zaz/prss/storage_copy.h"
#include "zaz/prss/storage_image.h"

namespace ZQPRSS::test {
namespace {

using StorageFile = PrssTest;
using NamedLock = PrssTest;
using Events = std::vector<std::wstring>;

/// The events that `action` reports, each as its severity and its text.
template <class Action>
Events EventsOf(Action action) {
    const support::ReportCapture capture;
    action();
    Events events;
    for (const auto& event : capture.From(kModule))
        events.push_back(std::to_wstring(event.severity) + L" " + ZQSTD::Utf8ToWide(event.text));
    return events;
}

/// Owner, group and permissions.
auto RightsOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::tuple(status.st_uid, status.st_gid, status.st_mode & 07777);
}

TEST_F(StorageFile, HoldsTheTreeWithPackedSectionsAndItsCrc) {
    const std::string bytes = Holding(7);
    EXPECT_EQ(ZQSTD::ComputeCrc32(bytes.data(), bytes.size()), 0x2144DF1CU);

    ParamsPtr node;
    ZQPAR_DeserializeFromMemory(bytes.data(), bytes.size(), node.Out());
    const auto below = [&](std::initializer_list<const wchar_t*> path) {
        ParamsPtr level = node;
        for (const wchar_t* name : path)
            level = ZQPAR::GetParamsValue(level, name);
        return level;
    };
    EXPECT_TRUE(Same(below({L".core", L".independent", L"ZQPRSS_info", L"dat"}), MakeParams({{L"type", 1}})));

    const ParamsPtr section = below({L"product", L"1.0", L"section"});
    EXPECT_TRUE(ZQPAR::GetBoolValue(section, L"chg"));
    EXPECT_EQ(ZQPAR::GetStringValue(section, L"hash"), L"qU7vE6Mya5xPoQzQSApEe2");  // That of {n: 7}, from another MD5.
    auto* packed = ZQPAR::ValueAs<ZQPAR::BinaryValue>(ZQPAR::GetValueNoThrow(section, L"dat"));
    ASSERT_TRUE(packed);
    EXPECT_EQ(std::string_view(static_cast<const char*>(packed->GetValue()), 4), "ZLIB");

    // Packed values that repeat a name are damage, as they are in the tree.
    using namespace std::string_literals;
    const std::string entry = "\1\0\0\0a\0\3\1"s;
    const std::string form = "<!--ZQPARBIN -->\x1c\0\0\0\1\0\0\0\1\0\0\0\2\0\0\0"s + entry + entry;
    ZQPAR::ValuePtr repeating;
    ZQPAR::CreateBinaryValue({form.data(), form.size()}, repeating.Out());
    EXPECT_ERROR(ZQSTD::ErrBadFormat, UnpackSection(repeating));
}

TEST_F(StorageFile, ACommitKeepsWhatItReadAsTheBackup) {
    const std::string one = Holding(1), two = Holding(2), three = Holding(3), nine = Holding(9);
    const std::pair<Files, Files> cases[] = {
        {{}, {{kMain, nine}}},
        {{{kBackup, one}}, {{kMain, nine}}},
        {{{kMain, two}, {kBackup, one}, {kTemporary, three}}, {{kMain, nine}, {kBackup, two}}},
        {{{kPrevious, two}, {kMain, three}, {kBackup, one}}, {{kMain, nine}, {kBackup, two}}},
        {{{kMain, nine}}, {{kMain, nine}}},
    };
    for (const auto& [before, after] : cases) {
        const support::TempDir folder;
        Fill(folder, before);
        WriteNumber(folder.WidePath(kMain), 9);
        EXPECT_EQ(FilesIn(folder.Path()), after);
    }

    WriteNumber(m_dir.WidePath("bare"), 1);
    WriteNumber(m_dir.WidePath("bare"), 2);
    EXPECT_EQ(FilesIn(m_dir.Path()), (Files{{"bare", two}, {"~bare.~2", one}}));
}

TEST_F(StorageFile, ReadsTheBestFileAndRepairsOnlyForAChange) {
    const std::string one = Holding(1), two = Holding(2), three = Holding(3);
    std::string repeatedName = two;
    repeatedName.replace(repeatedName.find(platform::EncodeUtf16Le(L"chg")), 6, platform::EncodeUtf16Le(L"dat"));

    const std::wstring storage = L"Storage '" + m_file + L"' ";
    const std::wstring corrupt = L"3 " + storage + L"is corrupt, and will be restored.";
    const std::wstring usedCopy = L"2 " + storage + L"is corrupt. Previous copy was used.";
    const std::wstring restored = L"1 " + storage + L"was restored from the previous copy.";
    const std::wstring lost =
        L"3 " + storage + L"is corrupt and cannot be restored. Fix your hardware and reinstall the product.";
    const auto named = [&](const char* file) { return L"3 Storage file " + m_dir.WidePath(file) + L" is corrupt"; };

    constexpr int kUnreadable = -1;
    const struct {
        const char* name;
        Files files;
        int number;
        Events events;
    } cases[] = {
        {"nothing", {}, 0, {}},
        {"empty", {{kMain, ""}}, 0, {}},
        {"empty, with a backup", {{kMain, ""}, {kBackup, one}}, 1, {}},
        {"only a backup", {{kBackup, one}, {kTemporary, two}}, 1, {}},
        {"no CRC", {{kMain, two.substr(0, two.size() - 4)}, {kBackup, one}}, 2, {}},
        {"bytes behind the CRC", {{kMain, two + "more"}, {kBackup, one}}, 2, {}},
        {"a commit cut short", {{kPrevious, two}, {kMain, three}, {kBackup, one}}, 2, {}},
        {"wrong CRC", {{kMain, Damaged(two)}, {kBackup, one}}, 1, {corrupt, usedCopy}},
        {"cut", {{kMain, two.substr(0, two.size() / 2)}, {kBackup, one}}, 1, {corrupt, usedCopy}},
        {"a repeated name", {{kMain, repeatedName}, {kBackup, one}}, 1, {corrupt, usedCopy}},
        {"bad previous copy", {{kPrevious, Damaged(two)}, {kMain, three}, {kBackup, one}}, 1, {corrupt, usedCopy}},
        {"no backup", {{kMain, Damaged(two)}}, kUnreadable, {corrupt, lost, named(kMain)}},
        {"bad backup",
         {{kMain, Damaged(two)}, {kBackup, Damaged(one)}},
         kUnreadable,
         {corrupt, usedCopy, corrupt, lost, named(kBackup)}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Open(m_file)->remove(0);
        Fill(m_dir, test.files);
        int number = kUnreadable;
        const int failure = test.number == kUnreadable ? ZQSTD::ErrBadFormat : 0;
        EXPECT_EQ(EventsOf([&] { EXPECT_ERROR(failure, number = ReadNumber(m_file)); }), test.events);
        EXPECT_EQ(number, test.number);
        EXPECT_EQ(FilesIn(m_dir.Path()), test.files);

        const Events ofWrite = EventsOf([&] { EXPECT_ERROR(failure, WriteNumber(m_file, 3)); });
        if (failure) {
            EXPECT_EQ(FilesIn(m_dir.Path()), test.files);
        } else if (!test.events.empty()) {
            EXPECT_EQ(ofWrite, (Events{corrupt, usedCopy, restored}));
            EXPECT_EQ(FilesIn(m_dir.Path()), (Files{{kMain, three}, {kBackup, one}}));
        }
    }
}

TEST_F(StorageFile, NoFlippedBitGivesOtherDataOrHidesTheBackup) {
    const std::string good = Holding(2);
    support::WriteFile(m_dir.Path(kBackup), Holding(1));
    size_t unnoticed = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        for (const int bit : {0x01, 0x80}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ bit);
            support::WriteFile(m_dir.Path(kMain), bytes);
            int number = 0;
            EXPECT_ERROR(0, number = ReadNumber(m_file)) << at;
            EXPECT_TRUE(number == 1 || number == 2) << at;
            unnoticed += number == 2;
        }
    }
    // The last text can grow into the CRC, and the file then counts as one without a CRC.
    EXPECT_LE(unnoticed, 1U);
}

TEST_F(StorageFile, NeverCommitsWhatItCouldNotReadBack) {
    const auto commitPadding = [&](size_t size) {
        const StoragePtr storage = Open(m_file, kDontFlush);
        Transaction transaction(storage, Transaction::ForChange, 0);
        SetNumber(storage, 1);
        storage->attr_set(L"padding", Blob(size));
        transaction.Commit();
    };
    commitPadding(1);
    const size_t largest = 52'428'800 - std::filesystem::file_size(m_dir.Path(kMain));
    const Files before = FilesIn(m_dir.Path());
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, commitPadding(largest + 1));
    EXPECT_TRUE(FilesIn(m_dir.Path()) == before);

    commitPadding(largest);
    EXPECT_EQ(ReadNumber(m_file), 1);
    std::filesystem::resize_file(m_dir.Path(kMain), 52'428'800);
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, ReadNumber(m_file));
}

TEST_F(StorageFile, IsPrivateAtFirstAndThenKeepsItsModeAndOwner) {
    const support::TempDir elsewhere;
    support::WriteFile(elsewhere.Path("victim"), "untouched");
    std::filesystem::create_symlink(elsewhere.Path("victim"), m_dir.Path(kTemporary));
    WriteNumber(m_file, 1);
    EXPECT_EQ(std::get<2>(RightsOf(m_dir.Path(kMain))), 0600U);
    EXPECT_EQ(support::ReadFile(elsewhere.Path("victim")), "untouched");

    ::chmod(m_dir.Path(kMain).c_str(), 0640);
    support::GiveToUnprivilegedUser(m_dir.Path(kMain));
    const auto rights = RightsOf(m_dir.Path(kMain));
    WriteNumber(m_file, 2);
    EXPECT_EQ(RightsOf(m_dir.Path(kMain)), rights);

    Open(m_file)->copy(elsewhere.WidePath("new.dat"), 0);
    EXPECT_EQ(RightsOf(elsewhere.Path("new.dat")), rights);
    WriteNumber(elsewhere.WidePath("other.dat"), 3);
    Open(elsewhere.WidePath("other.dat"))->copy(m_file, 0);
    EXPECT_EQ(RightsOf(m_dir.Path(kMain)), rights);
}

TEST_F(StorageFile, APlantedNameIsNeitherWrittenThroughNorWaitedFor) {
    constexpr int kThrew = 125;
    // A write reads the previous copy first, so one planted there fails it; a copy into the storage replaces it.
    // A lock file that is no regular file is refused.
    const struct {
        const char* name;
        int written, copied;
    } cases[] = {{kTemporary, 2, 3}, {kPrevious, kThrew, 3}, {kBackup, 2, 3}, {"X.lck", kThrew, kThrew}};
    WriteNumber(m_file, 3);
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(testing::Message() << test.name << ", " << support::NameOf(kind));
            const support::TempDir folder;
            const std::wstring file = folder.WidePath(kMain);
            WriteNumber(file, 1);
            const std::string before = support::ReadFile(folder.Path(kMain));
            const support::Intruder intruder;
            intruder.Plant(folder.Path(test.name), kind);
            EXPECT_EQ(support::RunWithin([&] {
                          WriteNumber(file, 2);
                          return ReadNumber(file);
                      }),
                      test.written);
            intruder.Plant(folder.Path(test.name), kind);
            EXPECT_EQ(support::RunWithin([&] {
                          Open(m_file)->copy(file, 0);
                          return ReadNumber(file);
                      }),
                      test.copied);
            EXPECT_TRUE(intruder.VictimIsUntouched());
            if (test.copied == kThrew) {
                EXPECT_TRUE(support::IsStillPlanted(folder.Path(test.name), kind));
                EXPECT_TRUE(support::ReadFile(folder.Path(kMain)) == before);
            } else {
                EXPECT_FALSE(support::IsStillPlanted(folder.Path(test.name), kind));
            }
        }
    }
}

TEST_F(StorageFile, WritesOnlyWhatAChangeTransactionCommits) {
    WriteNumber(m_file, 1);
    const Files before = FilesIn(m_dir.Path());
    const StoragePtr storage = Open(m_file);

    storage->trans_begin(true, 0, kLockAsNeeded);
    SetNumber(storage, 2);
    EXPECT_TRUE(storage->is_changed());
    storage->trans_begin(false, 0, kLockAsNeeded);
    EXPECT_FALSE(storage->is_changed());
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, SetNumber(storage, 3));
    storage->trans_end(true);

    const StoragePtr reader = MakeStorage(m_file, ZQSTD::kOpenExisting, ZQSTD::kAccessRead);
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, reader->trans_begin(true, 0, kLockAsNeeded));
    reader->trans_begin(false, 0, kLockExclusive);
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, reader->region_load(nullptr, true, true));
    reader->region_load(nullptr, false, true);
    reader->entry_delete(L"product", true);
    reader->trans_end(true);
    EXPECT_EQ(FilesIn(m_dir.Path()), before);

    EXPECT_ERROR(ZQSTD::ErrNoSuchPath, ReadNumber(m_dir.WidePath("missing/X.dat")));
}

TEST_F(StorageFile, ReadersShareTheLockAndAWriterIsAlone) {
    StoragePtr holder = Open(m_file);
    holder->trans_begin(false, 0, kLockAsNeeded);
    EXPECT_EQ(ReadNumber(m_file), 0);
    EXPECT_ERROR(ZQSTD::ErrTimeout, WriteNumber(m_file, 1));
    EXPECT_ERROR(ZQSTD::ErrTimeout, Open(m_file)->remove(0));
    EXPECT_ERROR(ZQSTD::ErrTimeout, Open(m_file)->move(m_dir.WidePath("Y.dat"), 0));
    EXPECT_ERROR(ZQSTD::ErrTimeout, Open(m_dir.WidePath("Y.dat"))->copy(m_file, 0));
    EXPECT_ERROR(0, Open(m_file)->copy(m_dir.WidePath("Y.dat"), 0));

    holder->trans_begin(false, 0, kLockExclusive);
    EXPECT_ERROR(ZQSTD::ErrTimeout, ReadNumber(m_file));
    holder.Release();
    EXPECT_ERROR(0, WriteNumber(m_file, 1));
}

TEST_F(StorageFile, RegionsAreListedCopiedAndReplaced) {
    WriteNumber(m_file, 1);
    const StoragePtr storage = Open(m_file, kDontFlush);
    storage->trans_begin(true, 0, kLockAsNeeded);
    storage->region_load(kNumberSection, true, true);
    ParamsPtr unpacked, raw;
    storage->region_get(unpacked.Out());
    storage->region_get_ex(raw.Out(), true);
    EXPECT_TRUE(Same(ZQPAR::GetParamsValue(unpacked, kAttrData), MakeParams({{L"n", 1}})));
    EXPECT_EQ(ZQPAR::GetValueNoThrow(raw, kAttrData)->GetType(), ZQPAR::Value::BINARY_T);

    SetNumber(storage, 2);
    EXPECT_ERROR(ZQPAR::ErrAlreadyExists, storage->section_write(ZQPAR::ApplyAdd, MakeParams({{L"a", 0}, {L"n", 3}})));
    EXPECT_TRUE(Same(ReadSection(storage, kNumberSection), MakeParams({{L"n", 2}})));
    storage->attr_set(kAttrData, ZQPAR::MakeIntValue(0));
    storage->attr_set(L"other", ZQPAR::MakeIntValue(0));
    EXPECT_ERROR(ZQPAR::ErrWrongType, SetNumber(storage, 3));
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, GetNumber(storage));
    storage->section_replace(raw);
    EXPECT_EQ(ListRegion(storage, kNumberSection), (std::vector<std::wstring>{L"chg", L"dat", L"hash"}));
    EXPECT_EQ(GetNumber(storage), 1);

    storage->region_load(nullptr, true, true);
    storage->attr_set(L"plain", ZQPAR::MakeIntValue(0));
    EXPECT_ERROR(ErrAlreadyExists, storage->entry_create(L"product", true));
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, storage->section_replace(raw));
    EXPECT_ERROR(ErrUnexpectedType, storage->region_load(SectionPath(L"plain"), false, false));
    EXPECT_FALSE(storage->region_load(SectionPath(L"product", L"absent"), false, false));
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, storage->entry_create(L"x", false));
    storage->trans_end(true);
    EXPECT_EQ(ReadNumber(m_file), 1);
}

TEST_F(StorageFile, PropertiesFallBackToTheirDefaultAndFollowEachChange) {
    const StoragePtr storage = Open(m_file);
    const Transaction transaction(storage, Transaction::ForChange, 0);
    bool changed = true;
    EXPECT_FALSE(UpdateStorageProps(storage));
    EXPECT_FALSE(BoolProps::Read_SS_Val(storage, ZQPRSS_SS_CHANGED, false, changed));
    EXPECT_FALSE(changed);

    IntProps::Write_SS_Val(storage, kPropEncoding, 5);
    std::wstring id, last;
    for (int i = 0; i < 300; ++i, last = id) {
        ASSERT_TRUE(UpdateStorageProps(storage));
        ASSERT_TRUE(StringProps::Read_SS_Val(storage, ZQPRSS_SS_ID, L"", id));
        EXPECT_TRUE(id.size() == 22 && id[0] != L'_' && id != last) << id;
    }
    EXPECT_TRUE(BoolProps::Read_SS_Val(storage, ZQPRSS_SS_CHANGED, false, changed) && changed);
    int32_t encoding = 0;
    EXPECT_TRUE(IntProps::Read_SS_Val(storage, kPropEncoding, 0, encoding) && encoding == 5);
    EXPECT_FALSE(StringProps::Read_SS_Val(storage, kPropEncoding, L"default", id));
    EXPECT_EQ(id, L"default");
}

TEST_F(StorageFile, CopyAndMoveReplaceTheTargetAndItsBackup) {
    const Files target = {{kPrevious, "p"}, {kMain, "m"}, {kBackup, "b"}};
    const std::string one = Holding(1), two = Holding(2), three = Holding(3);
    const std::string large(2 * 1024 * 1024 + 1, 'x');
    const struct {
        Files source, targetAfter, leftByMove;
    } cases[] = {
        {{{kMain, two}, {kBackup, one}}, {{kMain, two}, {kBackup, one}}, {}},
        {{{kMain, large}}, {{kMain, large}}, {}},
        {{{kMain, ""}, {kBackup, one}}, {{kMain, ""}, {kBackup, one}}, {}},
        {{{kPrevious, two}, {kMain, three}}, {{kPrevious, two}, {kMain, "m"}}, {{kMain, three}}},
        {{{kBackup, one}}, {{kBackup, one}}, {}},
        {{}, {}, {}},
    };
    for (const auto& test : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(testing::Message() << "case " << &test - cases << (move ? ", move" : ", copy"));
            const support::TempDir from, to;
            Fill(from, test.source);
            Fill(to, target);
            (Open(from.WidePath(kMain), kDontFlush).Get()->*(move ? &Storage::move : &Storage::copy))(
                to.WidePath(kMain), 0);
            EXPECT_TRUE(FilesIn(to.Path()) == test.targetAfter);
            EXPECT_TRUE(FilesIn(from.Path()) == (move ? test.leftByMove : test.source));
        }
    }
}

TEST_F(StorageFile, CopiesUnderItsOwnLockButNotOntoItself) {
    WriteNumber(m_file, 1);
    Open(m_file)->copy(m_dir.WidePath("X.bak"), 0);
    Open(m_dir.WidePath("X.bak"))->move(m_dir.WidePath("./X.old"), 0);
    EXPECT_EQ(ReadNumber(m_dir.WidePath("X.old")), 1);

    std::filesystem::create_symlink(kMain, m_dir.Path("link.dat"));
    for (const char* name : {kMain, "./X.dat", "link.dat"}) {
        EXPECT_ERROR(ZQSTD::ErrBadParameter, Open(m_dir.WidePath(name))->move(m_file, 0)) << name;
        EXPECT_ERROR(ZQSTD::ErrBadParameter, SafeCopyFile(m_file.c_str(), m_dir.WidePath(name).c_str(), true)) << name;
    }
    EXPECT_EQ(ReadNumber(m_file), 1);
}

TEST_F(StorageFile, TheBestCopyIsIntactOrElseEmpty) {
    Fill(m_dir, {{"good", Holding(1)}, {"bad", Damaged(Holding(1))}, {"empty", ""}, {"empty2", ""}});
    const auto path = [&](const char* name) { return m_dir.WidePath(name); };
    EXPECT_EQ(SelectBestSsCopy({L"", path("bad"), path("empty"), path("good")}), path("good"));
    EXPECT_EQ(SelectBestSsCopy({path("empty"), path("empty2"), path("bad")}), path("empty2"));
    EXPECT_EQ(SelectBestSsCopy({path("missing")}), L"");
    EXPECT_ERROR(ZQSTD::ErrBadFormat, SelectBestSsCopy({path("bad"), path("missing")}));
}

TEST_F(NamedLock, AdmitsOneHolderWhateverTheModeAndTheSpelling) {
    const support::TraceCapture trace;
    const auto first = ZQSTD::MakeObject<Win32NamedSemBasedImpl>(L"\\Data\\X.lck");
    const auto second = ZQSTD::MakeObject<Win32NamedSemBasedImpl>(L"/data/x.lck");
    EXPECT_EQ(trace.Count("hex key 'B8DE807744E91F821E1E5A23945AF8ED'"), 2U);

    first->Enter(true, 0);
    EXPECT_EQ(first->GetState(), ZQSTD::kHeldShared);
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, first->Enter(true, 0));
    second->Leave();
    const ZQERR::ErrorPtr timeout = support::ErrorOf([&] { second->Enter(true, 0); });
    ASSERT_TRUE(ZQERR::IsError(timeout, ZQSTD::kModule, ZQSTD::ErrTimeout));
    EXPECT_TRUE(ZQERR::LocalizedText(timeout).ends_with(L"'/data/x.lck'"));

    first->Leave();
    EXPECT_EQ(first->GetState(), ZQSTD::kNotHeld);
    ZQSTD::QueryAs<ZQSTD::FileSemaphoreNoReadLock>(second)->EnterForDelete(0);
    EXPECT_EQ(second->GetState(), ZQSTD::kHeldExclusive);
    second->Leave();
}

}  // namespace
}  // namespace ZQPRSS::test
