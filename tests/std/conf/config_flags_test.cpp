#include "std/conf/config_flags.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/secret.h"
#include "std/conf/product_mode.h"
#include "std/io/file_semaphore.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/installation.h"
#include "tests/support/planted.h"
#include "tests/support/process.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace ZQSTD;
using support::ReadFile;
using support::WriteFile;

CAutoPtr<ConfigFlags> Create(bool bFile, const wchar_t* subKey = L"Sub") {
    CAutoPtr<ConfigFlags> flags;
    ZQSTD_CreateConfigFlags(flags.Out(), bFile, L"P", L"1.0", subKey, FlagsRoot_Shared);
    return flags;
}

class BothStores : public testing::TestWithParam<bool> {
protected:
    support::FreshProfile m_profile;
    CAutoPtr<ConfigFlags> m_flags = Create(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Flags, BothStores, testing::Bool(),
                         [](const auto& store) { return store.param ? "Files" : "Registry"; });

TEST_P(BothStores, EveryTypeOutlivesItsObject) {
    m_flags->SaveFlag(L"int", INT32_MIN);
    m_flags->SaveFlag(L"long", INT64_MIN);
    m_flags->SaveFlag(L"text", L"пароль 🔑\n");
    m_flags->SaveFlag(L"empty", L"");
    m_flags->SaveFlag(L"double", 0.1234567);
    m_flags->SaveFlag(L"big", 1234567.0);
    m_flags->SaveFlag(L"bytes", MakeMemoryChunk("\0\xFF\n", 3));
    m_flags->SaveFlag(L"none", CAutoPtr<MemoryChunk>());

    const CAutoPtr<ConfigFlags> flags = Create(GetParam());
    const CAutoPtr<MemoryChunk> otherBytes = MakeMemoryChunk("x", 1);
    EXPECT_EQ(flags->LoadFlag(L"int", 1), INT32_MIN);
    EXPECT_EQ(flags->LoadFlag(L"int", int64_t{-1}), 0x80000000);
    EXPECT_EQ(flags->LoadFlag(L"long", int64_t{1}), INT64_MIN);
    EXPECT_EQ(flags->LoadFlag(L"long", 1), 1) << "it does not fit";
    EXPECT_EQ(flags->LoadFlag(L"text", L"x"), L"пароль 🔑\n");
    EXPECT_EQ(flags->LoadFlag(L"empty", L"x"), L"");
    EXPECT_EQ(flags->LoadFlag(L"double", 1.0), 0.123457);
    EXPECT_EQ(flags->LoadFlag(L"big", L""), L"1.23457e+06");
    EXPECT_EQ(Chunk2HexW(flags->LoadFlag(L"bytes", otherBytes)), L"00FF0A");
    EXPECT_FALSE(flags->LoadFlag(L"none", otherBytes));
    EXPECT_EQ(Create(GetParam(), nullptr)->LoadFlag(L"int", 1), 1);
    EXPECT_EQ(Create(!GetParam())->LoadFlag(L"int", 1), 1);
}

TEST_P(BothStores, AMissingFlagOrABadNameGivesTheDefaultAndCreatesNothing) {
    for (const wchar_t* name : {L"../up", L"a\\b", L"a\tb", L"a*", L"", static_cast<const wchar_t*>(nullptr)}) {
        m_flags->SaveFlag(name, 1);
        EXPECT_EQ(m_flags->LoadFlag(name, 7), 7);
    }
    EXPECT_EQ(m_flags->LoadFlag(L"x", int64_t{-7}), -7);
    // A missing double reads as the text of its default, like a stored one.
    EXPECT_EQ(m_flags->LoadFlag(L"x", 0.1234567), 0.123457);
    EXPECT_EQ(m_flags->LoadFlag(L"x", L"default"), L"default");
    EXPECT_EQ(Chunk2HexW(m_flags->LoadFlag(L"x", MakeMemoryChunk("A", 1))), L"41");
    EXPECT_TRUE(std::filesystem::is_empty(m_profile.Path()));
}

TEST_P(BothStores, ADoubleIsTheWholeText) {
    const std::pair<const wchar_t*, double> cases[] = {{L"12,5", 12.5}, {L"-1e3", -1000}, {L"abc", 7},
                                                       {L"", 7},        {L"1.5x", 7},     {L"1e999", 7}};
    const support::TraceCapture trace(1);
    for (const auto& [text, expected] : cases) {
        m_flags->SaveFlag(L"d", text);
        EXPECT_EQ(m_flags->LoadFlag(L"d", 7.0), expected) << text;
    }
    EXPECT_EQ(trace.Count("Invalid floating-point value"), 4);
}

TEST_P(BothStores, TheTraceShowsValuesButNoSecret) {
    const std::pair<const wchar_t*, const wchar_t*> secrets[] = {
        {L"ServerFlags", L"ZQSRV_MARIADB_OPT_TLS_PASPHRASE"},
        {L"ServerFlags", L"zqsrv_postgres_opt_tls_pasphrase"},
        {L"", L"HOST-PRV-3CAE"},
        {L"external", L"AnyItem"},
        {L"ServerFlags", L"ZQSRV_SMTP_AUTH"},
        {L"ServerFlags", L"Db_Pw"},
    };
    const support::TraceCapture trace;
    for (const auto& [subKey, name] : secrets) {
        const CAutoPtr<ConfigFlags> flags = Create(GetParam(), subKey);
        flags->SaveFlag(name, L"hunter2");
        EXPECT_EQ(flags->LoadFlag(name, L""), L"hunter2");
        flags->LoadFlag(name, 1.0);
        flags->SaveFlag(name, MakeMemoryChunk("hunter2", 7));
        flags->LoadFlag(name, CAutoPtr<MemoryChunk>());
    }
    m_flags->SaveFlag(L"Open", L"visible");
    m_flags->LoadFlag(L"Number", 255);

    EXPECT_FALSE(trace.Contains("hunter2"));
    EXPECT_FALSE(trace.Contains("68756E74"));
    EXPECT_TRUE(trace.Contains("LoadFlag(AnyItem) -- '***'"));
    EXPECT_TRUE(trace.Contains("SaveFlag(Open) -- 'visible'"));
    EXPECT_TRUE(trace.Contains("LoadFlag(Number) -- 0xFF"));
}

TEST_P(BothStores, ReadingASecretMakesTheProcessHoldSecrets) {
    const auto holdsAfterReading = [&](const wchar_t* subKey, const wchar_t* name) {
        support::Child reader([&] {
            // This process may hold secrets already, from the other tests.
            ::prctl(PR_SET_DUMPABLE, 1);
            Create(GetParam(), subKey)->LoadFlag(name, L"");
            return platform::HoldsSecrets() ? 1 : 0;
        });
        return reader.Wait() == 1;
    };
    EXPECT_FALSE(holdsAfterReading(L"ServerFlags", L"ZQSRV_POSTGRES_OPT_SSL_CA"));
    EXPECT_TRUE(holdsAfterReading(L"ServerFlags", L"ZQSRV_POSTGRES_OPT_TLS_PASPHRASE"));
    EXPECT_TRUE(holdsAfterReading(L"", L"HOST-PRV-3CAE"));
    EXPECT_FALSE(holdsAfterReading(L"external", L"AnyItem")) << "kept encrypted";
}

TEST_P(BothStores, AStoreThatMayNotBeUsedThrowsNothing) {
    m_flags->SaveFlag(L"n", 1);
    ::chmod(m_profile.Path("TalvorenLab").c_str(), 0);
    support::Child child([&] {
        support::DropPrivileges();
        m_flags->SaveFlag(L"n", 2);
        return m_flags->LoadFlag(L"n", 7);
    });
    EXPECT_EQ(child.Wait(), 7);
    ::chmod(m_profile.Path("TalvorenLab").c_str(), 0755);
    EXPECT_EQ(m_flags->LoadFlag(L"n", 7), 1);
}

class FlagFiles : public testing::Test {
protected:
    std::string FileOf(const std::string& name) const {
        return m_profile.Path("TalvorenLab/nodeward/P/1.0/Sub/" + name);
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FileOf("")))
            names.insert(entry.path().filename());
        return names;
    }

    support::FreshProfile m_profile;
    CAutoPtr<ConfigFlags> m_flags = Create(true);
};

TEST_F(FlagFiles, HoldPlainText) {
    m_flags->SaveFlag(L"a", -1);
    m_flags->SaveFlag(L"b", int64_t{-1});
    m_flags->SaveFlag(L"c", L"я");
    EXPECT_EQ(ReadFile(FileOf("a")), "4294967295");
    EXPECT_EQ(ReadFile(FileOf("b")), "18446744073709551615");
    EXPECT_EQ(ReadFile(FileOf("c")), "\xD1\x8F");

    const std::pair<const char*, int> cases[] = {{"0x10", 16}, {"010", 8}, {"-5", -5}, {"3\n", 3}, {"3x", 7}, {"", 7}};
    for (const auto& [text, expected] : cases) {
        WriteFile(FileOf("a"), text);
        EXPECT_EQ(m_flags->LoadFlag(L"a", 7), expected) << text;
        EXPECT_EQ(m_flags->LoadFlag(L"a", int64_t{7}), expected) << text;
    }
    std::filesystem::resize_file(FileOf("c"), 70'000'000);
    EXPECT_EQ(m_flags->LoadFlag(L"c", L"too large"), L"too large");
}

TEST_F(FlagFiles, ASaveKeepsTheModeAndLeavesNoScratchFile) {
    WriteFile(FileOf("a"), "1");
    ::chmod(FileOf("a").c_str(), 0600);
    WriteFile(FileOf("~a~"), "left by a writer that died");
    m_flags->SaveFlag(L"a", 2);
    EXPECT_EQ(ReadFile(FileOf("a")), "2");
    EXPECT_EQ(std::filesystem::status(FileOf("a")).permissions(), std::filesystem::perms(0600));
    // A new flag is for every process of the installation to read, and for no other user to write.
    {
        const support::ScopedUmask umask(0);
        m_flags->SaveFlag(L"new", 1);
    }
    EXPECT_EQ(std::filesystem::status(FileOf("new")).permissions(), std::filesystem::perms(0644));

    WriteFile(FileOf("folder/in the way"), "");
    m_flags->SaveFlag(L"folder", 2);
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "folder", "new"}));
}

TEST_F(FlagFiles, AreKeptInFoldersThatOnlyTheirOwnerMayWriteWhateverTheUmask) {
    const support::ScopedUmask umask(0);
    m_flags->SaveFlag(L"a", 1);
    for (std::filesystem::path folder = FileOf("a"); (folder = folder.parent_path()) != m_profile.Path();)
        EXPECT_EQ(support::ModeOf(folder), 0755U) << folder;
}

TEST_F(FlagFiles, APlantedNameIsNeitherWrittenThroughNorWaitedFor) {
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        const support::Intruder intruder;
        WriteFile(FileOf("a"), "1");
        intruder.Plant(FileOf("~a~"), kind);
        intruder.Plant(FileOf("c"), support::Planted::Fifo);
        const auto ended = support::RunWithin([&] {
            m_flags->SaveFlag(L"a", 2);
            m_flags->SaveFlag(L"b", 3);
            return m_flags->LoadFlag(L"c", 7);
        });
        // The save fails and leaves what it found; the lock it held does not stop the next one.
        EXPECT_EQ(ended, 7);
        EXPECT_TRUE(intruder.VictimIsUntouched());
        EXPECT_TRUE(support::IsStillPlanted(FileOf("~a~"), kind));
        EXPECT_TRUE(support::IsRegularFile(FileOf("a")));
        EXPECT_EQ(ReadFile(FileOf("a")), "1");
        EXPECT_EQ(ReadFile(FileOf("b")), "3");
        std::filesystem::remove(FileOf("~a~"));
        std::filesystem::remove(FileOf("c"));
    }
}

TEST_F(FlagFiles, ASaveWaitsForTheLockAndALoadDoesNot) {
    WriteFile(FileOf("a"), "1");
    const support::TempDir steps;
    support::Child writer([&] {
        support::WaitUntil([&] { return support::Exists(steps.Path("locked")); });
        WriteFile(steps.Path("loaded"), std::to_string(m_flags->LoadFlag(L"a", 7)));
        m_flags->SaveFlag(L"a", 2);
        return 0;
    });
    {
        const AutoFileSemaphore lock(m_profile.WidePath("TalvorenLab/nodeward/P/1.0/Sub/.lock"), false, 0);
        WriteFile(steps.Path("locked"), "");
        ASSERT_TRUE(support::WaitUntil([&] { return ReadFile(steps.Path("loaded")) == "1"; }));
        EXPECT_FALSE(support::WaitUntil([&] { return ReadFile(FileOf("a")) == "2"; }, 200));
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(ReadFile(FileOf("a")), "2");
}

TEST(GetConfigFlags, TheInstallationChoosesTheStore) {
    const support::FreshProfile profile;
    support::WriteComponentValue("34/P/1.0/where", "registry");
    support::WriteComponentValue("34_cluster/P/1.0/where", "cluster registry");
    support::WriteComponentValue("34_zqfoc/.core/.independent/external/where", "external");
    WriteFile(profile.Path("TalvorenLab/nodeward/P/1.0/where"), "files");
    WriteFile(profile.Path("TalvorenLab/nodeward_zqfoc/P/1.0/where"), "node");
    WriteFile(profile.Path("TalvorenLab/nodeward_cluster/P/1.0/where"), "shared");

    const std::tuple<GfhMode, const wchar_t*, FlagsRoot, const wchar_t*> cases[] = {
        {GfhMode_Files, L"", FlagsRoot_Shared, L"files"},
        {GfhMode_FilesNoDbLimits, L"", FlagsRoot_Local, L"files"},
        {GfhMode_Default, L"", FlagsRoot_Shared, L"registry"},
        {GfhMode_Default, L"cluster", FlagsRoot_Shared, L"cluster registry"},
        {GfhMode_Default, L"zqfoc", FlagsRoot_SharedProtected, L"shared"},
        {GfhMode_Default, L"zqfoc", FlagsRoot_Local, L"node"},
    };
    for (const auto& [mode, suffix, root, expected] : cases) {
        ZQSTD_SetGfhMode(mode);
        const support::ScopedSuffix scope(suffix);
        EXPECT_EQ(GetConfigFlagsPtr(L"P", L"1.0", L"", root)->LoadFlag(L"where", L""), expected);
    }

    const support::ScopedSuffix scope(L"zqfoc");
    CAutoPtr<ConfigFlags> flags;
    GetExternalRegistryConfigFlags(flags.Out());
    EXPECT_EQ(flags->LoadFlag(L"where", L""), L"external");
    EXPECT_ERROR(ErrBadParameter, ZQSTD_GetConfigFlags(L"P", L"1", L"", flags.Out(), FlagsRoot_Shared));
    EXPECT_ERROR(ErrBadParameter, GetConfigFlagsPtr(L"", L"1", L"", FlagsRoot_Shared));
    EXPECT_ERROR(ErrBadParameter, GetConfigFlagsPtr(L"P", nullptr, L"", FlagsRoot_Shared));
}

TEST(ProductMode, ComesFromItsFlagUnlessThatIsFaulty) {
    const support::FreshProfile profile;
    const std::string flag = "/.core/.independent/external/696BFB77-0255-4569-803B-700A30575297";
    WriteFile(profile.Path("TalvorenLab/nodeward_zqfoc" + flag), "2");
    {
        const support::ScopedSuffix scope(L"zqfoc");
        ZQSTD_LoadGfhMode();
        EXPECT_EQ(ZQSTD_GetGfhMode(), 2);
    }
    const std::pair<const char*, uint32_t> steps[] = {{"0", 4}, {"1", 1}, {"3", 1}, {"2", 2}, {"8", 2}, {"", 4}};
    for (const auto& [text, mode] : steps) {
        support::WriteComponentValue("34" + flag, text);
        ZQSTD_LoadGfhMode();
        EXPECT_EQ(ZQSTD_GetGfhMode(), mode) << text;
    }
    EXPECT_ERROR(ErrBadParameter, ZQSTD_SetGfhMode(3));
}

}  // namespace
