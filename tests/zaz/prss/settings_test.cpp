/*
 * Exercises a settings storage through its public calls: merging writes, creating, listing and
 * deleting sections, the rules for names and flags, the layers that a read combines, the handling
 * of damage, and what reaches the trace. Store and Read work on section s of product p, version v,
 * unless a section is named. Several tests open the same file again, or compare the folder's
 * files, to check what was really stored and not just what an open object answers.
 */
#include "std/base/query.h"
#include "std/io/path.h"
#include "std/memory/heap_string.h"
#include "tests/support/trace_capture.h"
#include "tests/zaz/prss/fixture.h"
#include "zaz/prss/location.h"

namespace ZQPRSS::test {
namespace {

using Settings = PrssTest;
using Names = std::vector<std::wstring>;

// Without a product this lists the products, with a product its versions, and with both the
// sections.
Names NamesIn(SettingsStorage* settings, const wchar_t* product = nullptr, const wchar_t* version = nullptr) {
    ZQSTD::HeapWstrArray names;
    settings->GetNames(product, version, &names);
    return {names.begin(), names.end()};
}

std::wstring BadParameter(const std::wstring& name) {
    return L"Bad parameter \"" + name + L"\"";
}

// All cases start from a=1, b=2. Update needs each given name to exist and Add needs it to be new,
// and a single misfit stops the whole write: with b and c, Update fails on c and leaves b at 2.
// Replace takes both kinds. Delete goes by name alone, ignoring the value of b and the absence of
// c.
TEST_F(Settings, EachWriteMergesInItsOwnWayOrChangesNothing) {
    const ParamsPtr stored = MakeParams({{L"a", 1}, {L"b", 2}});
    const ParamsPtr old = MakeParams({{L"b", 5}});
    const ParamsPtr fresh = MakeParams({{L"c", 5}});
    const ParamsPtr both = MakeParams({{L"b", 5}, {L"c", 5}});
    const struct {
        // The five writes share one signature, so one type of member pointer can hold each of
        // them.
        decltype(&SettingsStorage::Add) write;
        ParamsPtr given, result;
        // 0 where the write must succeed.
        int error;
    } cases[] = {
        {&SettingsStorage::Update, old, MakeParams({{L"a", 1}, {L"b", 5}}), 0},
        {&SettingsStorage::Update, both, stored, ZQPAR::ErrNotExist},
        {&SettingsStorage::Add, fresh, MakeParams({{L"a", 1}, {L"b", 2}, {L"c", 5}}), 0},
        {&SettingsStorage::Add, both, stored, ZQPAR::ErrAlreadyExists},
        {&SettingsStorage::Replace, both, MakeParams({{L"a", 1}, {L"b", 5}, {L"c", 5}}), 0},
        {&SettingsStorage::Replace, stored, stored, 0},
        {&SettingsStorage::Clear, both, both, 0},
        {&SettingsStorage::Clear, MakeParams(), MakeParams(), 0},
        {&SettingsStorage::Delete, both, MakeParams({{L"a", 1}}), 0},
    };
    const SettingsPtr settings = OpenSettings(m_file);
    // Reads the id that the storage keeps about itself, which changes with each real change of the
    // data.
    const auto storageId = [&] {
        ParamsPtr properties;
        settings->Read(L".core", L".independent", L"ZQPRSS_info", properties.Out());
        return ZQPAR::GetStringValue(properties, L"ZQPRSS_SS_ID");
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        // Undoes what the case before left, and must precede the two snapshots below.
        Store(settings, stored);
        const Files files = FilesIn(m_dir.Path());
        const std::wstring id = storageId();
        EXPECT_ERROR(test.error, (settings.Get()->*test.write)(L"p", L"v", L"s", test.given));
        EXPECT_TRUE(Same(Read(OpenSettings(m_file)), test.result));
        // Files and id must stay the same where the result is what was stored, and must both
        // change otherwise. Replacing values with equal ones therefore succeeds without writing
        // anything.
        EXPECT_EQ(FilesIn(m_dir.Path()) == files, test.result == stored);
        EXPECT_EQ(storageId() == id, test.result == stored);
    }
    // Replace merges into a section but does not create one.
    EXPECT_ERROR(ErrNotExist, settings->Replace(L"p", L"v", L"absent", both));

    const auto extended = ZQSTD::QueryAs<SsExtendedWrite>(settings);
    // 5 is no known way to apply values.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, extended->WriteSection(L"p", L"v", L"s", 5, both, nullptr));
    EXPECT_ERROR(ErrPolicyFormat,
                 extended->WriteSection(L"p", L"v", L"s", ZQPAR::ApplyCopy, both, Policy({{L"b", 1}})));
    // The policy enforces b=1, yet b=5 is stored and read back: a well-formed policy given here
    // does not change the values.
    extended->WriteSection(L"p", L"v", L"s", ZQPAR::ApplyCopy, old, Policy({{L"b", Node(1, true)}}));
    EXPECT_TRUE(Same(Read(settings), old));
}

TEST_F(Settings, SectionsAreCreatedListedAndDeletedAtEveryLevel) {
    const SettingsPtr settings = OpenSettings(m_file);
    // An empty section or a null version creates nothing, not even the file, and is no error.
    settings->CreateSection(L"p", L"v", L"");
    settings->CreateSection(L"p", nullptr, L"s");
    EXPECT_EQ(FilesIn(m_dir.Path()), Files());
    EXPECT_EQ(support::MessageOf([&] { Read(settings); }), L"Parameter with name \"s\" not exist.");

    Store(settings, MakeParams({{L"a", 1}}));
    // The section s already exists, and creating it again must keep its values.
    for (const wchar_t* section : {L"\uFFFD", L"\U00010000", L"s"})
        settings->CreateSection(L"p", L"v", section);
    settings->CreateSection(L"p", L"w", L"s");
    EXPECT_TRUE(Same(Read(settings), MakeParams({{L"a", 1}})));
    EXPECT_TRUE(Same(Read(settings, L"\uFFFD"), MakeParams()));
    // An empty product counts as none, so the version beside it is ignored.
    EXPECT_EQ(NamesIn(settings, L"", L"ignored"), (Names{L".core", L"p"}));
    // The storage's own section is read from here in the test above, but it is not listed.
    EXPECT_EQ(NamesIn(settings, L".core", L".independent"), Names());
    // The order is that of UTF-16 units: U+10000 begins with D800 and so comes before FFFD, though
    // its code point is higher.
    EXPECT_EQ(NamesIn(settings, L"p", L"v"), (Names{L"s", L"\U00010000", L"\uFFFD"}));

    ZQPAR::ValuePtr data, absent;
    settings->AttrRead(L"p", L"v", L"s", kAttrData, data.Out());
    // A missing attribute of an existing section gives null and not an error.
    settings->AttrRead(L"p", L"w", L"s", kAttrHash, absent.Out());
    EXPECT_TRUE(Same(ZQPAR::ParamsValueOrDefault(data, nullptr), MakeParams({{L"a", 1}})));
    EXPECT_FALSE(absent);

    settings->DeleteSection(L"p", L"v", L"s");
    EXPECT_EQ(NamesIn(settings, L"p", L"v").size(), 2U);
    EXPECT_ERROR(ErrNotExist, settings->DeleteSection(L"p", L"v", L"s"));
    // A null section deletes the whole version, and w is left.
    settings->DeleteSection(L"p", L"v", nullptr);
    EXPECT_EQ(NamesIn(settings, L"p"), Names{L"w"});
    // An empty product is refused, so no call can delete everything by leaving it out.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, settings->DeleteSection(L"", L"w", L"s"));
    // An empty version deletes the whole product, whatever section is named.
    settings->DeleteSection(L"p", L"", L"s");
    EXPECT_EQ(NamesIn(settings), Names{L".core"});
}

TEST_F(Settings, NamesFollowOneRuleMeasuredInUtf16) {
    const SettingsPtr settings = OpenSettings(m_file);
    // 29 bars and a surrogate pair make 31 UTF-16 units, the most that is allowed, although
    // wchar_t of 32 bits counts 30 characters. The bar itself is permitted in a name. One more
    // letter makes 32 and is refused.
    const std::wstring longest = std::wstring(29, L'|') + L"\U0001F600";
    Store(settings, MakeParams(), longest.c_str());

    Names refused = {longest + L"a", L"a\x1F"};
    for (const wchar_t c : std::wstring(L"\\/:*?\"<>"))
        refused.push_back({L'a', c});
    for (const std::wstring& name : refused) {
        EXPECT_EQ(support::MessageOf([&] { Read(settings, name.c_str()); }), BadParameter(L"section")) << name;
        EXPECT_EQ(support::MessageOf([&] { NamesIn(settings, L"p", name.c_str()); }), BadParameter(L"version"));
    }
    EXPECT_EQ(support::MessageOf([&] { settings->Add(nullptr, L"v", L"s", MakeParams()); }), BadParameter(L"name"));
    // Reading refuses an empty section, where CreateSection passes over it.
    EXPECT_EQ(support::MessageOf([&] { Read(settings, L""); }), BadParameter(L"section"));
}

TEST_F(Settings, FlagsAndTheTimeOutAreCheckedAndHonoured) {
    const SettingsPtr settings = OpenSettings(m_file);
    const auto create = [&](const wchar_t* location, uint32_t creation) {
        SettingsPtr reader;
        settings->CreateSettingsStorage(location, creation, ZQSTD::kAccessRead, reader.Out());
        return reader;
    };
    EXPECT_ERROR(ZQSTD::ErrBadParameter, create(m_file.c_str(), 0x8));
    // These flags differ from the 0x163 accepted below in the bit 0x4 alone.
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, create(m_file.c_str(), 0x167));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, create(L"", 1));
    EXPECT_ERROR(ErrProductNotInstalled, create(L"|ss_type=SS_CURRENT_USER", 1));
    const SettingsPtr reader = create(m_file.c_str(), 0x163);
    // The storage was opened for reading only, so a change is refused.
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, reader->CreateSection(L"p", L"v", L"s"));

    EXPECT_ERROR(ZQSTD::ErrBadParameter, reader->SetTimeout(-2));
    // With a time-out of 0 a busy lock fails at once. The open change below holds it, so the read
    // cannot start.
    reader->SetTimeout(0);
    const StoragePtr holder = Open(m_file);
    const Transaction transaction(holder, Transaction::ForChange, 0);
    EXPECT_ERROR(ZQSTD::ErrTimeout, Read(reader));
}

TEST_F(Settings, EachTypeOfLocationLayersItsOwnSources) {
    const std::wstring policyFile = ResolveLocation(MakePolicyLocation(L"p", L"v"));
    // The product's folder does not exist yet and has to be there before the storage is written.
    ZQSTD_CreatePath3(ZQSTD::FolderPart(policyFile).c_str(), false);
    const std::wstring otherPolicy = m_dir.WidePath("policy.dat");
    Store(OpenSettings(policyFile), Policy({{L"a", Node(0, false)}, {L"b", Node(0, false)}, {L"e", Node(4, true)}}));
    Store(OpenSettings(otherPolicy), Policy({{L"c", Node(5, true)}}));
    Store(OpenSettings(m_dataDir + L"SS_SETTINGS.dat"), MakeParams({{L"b", 1}, {L"c", 1}}));
    Store(OpenSettings(m_file), MakeParams({{L"c", 2}, {L"d", 2}}));
    const ParamsPtr extra = MakeParams({{L"d", 3}, {L"e", 3}});

    // From weakest to strongest the layers are the policy's defaults, the machine's store, the
    // user's store, the values passed in, and the policy's mandatory values. For SS_SMART, a=0 is
    // a default, b=1 comes from the machine, c=2 from the user, d=3 from the caller, and e=4 is
    // mandatory and beats the caller's 3. SS_SETTINGS leaves the policy out, and SS_PRODINFO
    // returns just what was passed in.
    const std::pair<std::wstring, ParamsPtr> cases[] = {
        {L"SS_SETTINGS", MakeParams({{L"b", 1}, {L"c", 1}, {L"d", 3}, {L"e", 3}})},
        {L"SS_LOCAL_MACHINE", MakeParams({{L"a", 0}, {L"b", 1}, {L"c", 1}, {L"d", 3}, {L"e", 4}})},
        {L"SS_CURRENT_USER", MakeParams({{L"a", 0}, {L"b", 0}, {L"c", 2}, {L"d", 3}, {L"e", 4}})},
        {L"SS_SMART", MakeParams({{L"a", 0}, {L"b", 1}, {L"c", 2}, {L"d", 3}, {L"e", 4}})},
        {L"SS_LOCAL_MACHINE_ALT ss_alt_ss_path=\"" + m_file + L"\" ss_alt_policy_path=\"" + otherPolicy + L"\"",
         MakeParams({{L"c", 5}, {L"d", 3}, {L"e", 3}})},
        {L"SS_PRODINFO", extra},
    };
    for (const auto& [type, expected] : cases) {
        ParamsPtr values;
        OpenSettings(L"|ss_type=" + type, m_file)->ReadWithParams(L"p", L"v", L"s", extra, values.Out());
        EXPECT_TRUE(Same(values, expected)) << type;
    }

    // The user's file does not exist, and the policy alone is enough for a read to succeed.
    const SettingsPtr onlyPolicy = OpenSettings(MakeTypeLocation(kTypeCurrentUser), m_dir.WidePath("none.dat"));
    EXPECT_TRUE(Same(Read(onlyPolicy), MakeParams({{L"a", 0}, {L"b", 0}, {L"e", 4}})));
    // One malformed entry makes the whole policy void, even the well-formed a, and with no other
    // source left the section does not exist.
    Store(OpenSettings(policyFile), Policy({{L"a", Node(0, true)}, {L"malformed", 1}}));
    EXPECT_ERROR(ErrNotExist, Read(onlyPolicy));
}

TEST_F(Settings, TheSmartTypeReadsBothStoresAndWritesTheUsers) {
    Store(OpenSettings(MakeTypeLocation(kTypeSettings)), MakeParams({{L"a", 1}}));
    const Files machine = FilesIn(ZQSTD::WideToAnsi(m_dataDir));
    const SettingsPtr smart = OpenSettings(MakeTypeLocation(kTypeSmart), m_file);
    EXPECT_TRUE(Same(Read(smart), MakeParams({{L"a", 1}})));
    // Versions of p cannot be listed while the user's store lacks p, although the read above found
    // the machine's values.
    EXPECT_ERROR(ErrNotExist, NamesIn(smart, L"p"));

    Store(smart, MakeParams({{L"b", 2}}), L"own");
    EXPECT_EQ(NamesIn(smart), (Names{L".core", L"p"}));
    // Now the sections of both stores are listed: own from the user's and s from the machine's.
    EXPECT_EQ(NamesIn(smart, L"p", L"v"), (Names{L"own", L"s"}));
    EXPECT_EQ(FilesIn(ZQSTD::WideToAnsi(m_dataDir)), machine);
}

TEST_F(Settings, OnlyARuntimeStorageIsDiscardedAndOnlyWhenItIsDamaged) {
    const std::string folder = ZQSTD::WideToAnsi(m_dataDir);
    // The third name is an older file of the runtime storage, damaged as well so that nothing
    // remains to recover from.
    for (const char* name : {"SS_SETTINGS.dat", "SS_RUNTIME.dat", "~SS_RUNTIME.~dat~2"})
        support::WriteFile(folder + name, Damaged(Holding(1)));
    const SettingsPtr runtime = OpenSettings(MakeTypeLocation(kTypeRuntime));
    runtime->SetTimeout(0);
    EXPECT_ERROR(ZQSTD::ErrBadFormat, Read(OpenSettings(MakeTypeLocation(kTypeSettings))));
    // The damaged runtime files are deleted and the storage then counts as empty, while the
    // settings above report their damage and stay.
    EXPECT_ERROR(ErrNotExist, Read(runtime));
    // Every account may read the settings, so their lock file stays for those that may not make it in the folder.
    EXPECT_EQ(FilesIn(folder), (Files{{"SS_SETTINGS.dat", Damaged(Holding(1))}, {"SS_SETTINGS.lck", ""}}));

    Store(runtime, MakeParams({{L"a", 1}}));
    // The loop wraps the array 1,001 times, which is too deep to store. The error has the same
    // code as damage, but it comes from the caller's values, so the storage must not be discarded
    // for it.
    ZQPAR::ValuePtr tooDeep = ArrayOf({});
    for (int depth = 0; depth <= 1000; ++depth)
        tooDeep = ArrayOf({tooDeep});
    EXPECT_ERROR(ZQSTD::ErrBadFormat, runtime->Add(L"p", L"v", L"s", MakeParams({{L"b", tooDeep}})));
    EXPECT_TRUE(Same(Read(runtime), MakeParams({{L"a", 1}})));

    // Damage inside a section shows only while the transaction holds the lock that the removal needs.
    const StoragePtr file = Open(m_dataDir + L"SS_RUNTIME.dat");
    Transaction transaction(file, Transaction::ForChange, 0);
    // Selects the section whose data the next call replaces. The file as a whole stays well
    // formed, and the fault is met only when the section is read.
    file->region_load(SectionPath(L"p", L"v", L"s"), true, true);
    file->attr_set(kAttrData, Blob(100));
    transaction.Commit();
    EXPECT_ERROR(ErrNotExist, Read(runtime));

    EXPECT_TRUE(ZQPRSS_RemoveSettingsStorage(MakeTypeLocation(kTypeSettings), 0));
    // Removing a storage that does not exist, even in a missing folder, counts as success.
    EXPECT_TRUE(ZQPRSS_RemoveSettingsStorage(m_dataDir + L"missing/X.dat", 0));
    EXPECT_EQ(FilesIn(folder), Files());
}

TEST_F(Settings, AStoredPasswordNeverReachesTheTrace) {
    // The capture must start before the storage is opened, so that it sees every line traced on
    // the way.
    const support::TraceCapture trace;
    const SettingsPtr settings = OpenSettings(m_file);
    Store(settings, MakeParams({{L"data", Nested({{L"ZQDBCON_HOST", L"db1"}, {L"ZQDBCON_PASSWORD", L"s3cret"}})}}));
    Read(settings);
    const ParamsPtr policy = Policy(
        {{L"ZQDBCON_PASSWORD", Node(ZQPAR::MakeStringValue(L"s3cret"), true)}, {L"malformed", L"user/s3cret@db"}});
    EXPECT_ERROR(ErrPolicyFormat, GetMandatoryAndDefault(policy, nullptr, nullptr));
    // The rejected policy is traced with its shape; a text under a name that may hold anything is not.
    EXPECT_TRUE(trace.Contains("db1") && trace.Contains("+---malformed = (STRING_T)*"));
    // This says something only together with the check above, since an empty trace would pass it
    // too.
    EXPECT_FALSE(trace.Contains("s3cret"));
}

}  // namespace
}  // namespace ZQPRSS::test
