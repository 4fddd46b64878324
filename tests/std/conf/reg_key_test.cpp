#include "std/conf/reg_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/environment.h"
#include "tests/support/planted.h"

namespace {

using namespace std::string_literals;
using platform::kBadConfiguration;
using platform::kFileNotFound;
using platform::kInvalidParameter;
using platform::kSuccess;

class RegKey : public testing::Test {
protected:
    std::string FileOf(const std::string& path) const { return m_profile.Path("TalvorenLab/registry/" + path); }

    support::FreshProfile m_profile;
    ZQSTD::RegKey m_key;
};

TEST_F(RegKey, ReadsWhatAnEditorWrites) {
    const std::pair<const char*, std::optional<uint32_t>> numbers[] = {
        {"dword:7\n", 7},
        {"dword: 0x1F\r\n", 31},
        {"010\n", 10},
        {"-1", 0xFFFFFFFF},
        {"\xEF\xBB\xBF"
         "5",
         5},
        {"", {}},
        {"5x", {}},
        {"binary:05", {}},
        {"qword:4294967296", {}},
    };
    for (const auto& [text, expected] : numbers) {
        support::WriteFile(FileOf("K/v"), text);
        ASSERT_EQ(m_key.Open(L"K"), kSuccess);
        uint32_t value = 99;
        EXPECT_EQ(m_key.QueryDwordValue(L"v", &value), expected ? kSuccess : kBadConfiguration) << text;
        EXPECT_EQ(value, expected.value_or(99)) << text;
    }

    const std::pair<const char*, const wchar_t*> strings[] = {
        {"/etc/ключ.pem\n", L"/etc/ключ.pem"},
        {" 007 \r\n", L" 007 "},
        {"expand:%HOME%", L"%HOME%"},
        {"string:dword:1\n", L"dword:1"},
        {"", L""},
        {"dword:1", nullptr},
    };
    for (const auto& [text, expected] : strings) {
        support::WriteFile(FileOf("K/v"), text);
        std::wstring value = L"old";
        EXPECT_EQ(m_key.QueryStringValue(value, L"v"), expected ? kSuccess : kBadConfiguration) << text;
        EXPECT_EQ(value, expected ? expected : L"") << text;
    }

    const std::pair<const char*, const char*> binaries[] = {
        {"binary:41 fF\n0a\n", "A\xFF\n"}, {"binary:4", nullptr}, {"binary:4g", nullptr}, {"41", nullptr}};
    for (const auto& [text, expected] : binaries) {
        support::WriteFile(FileOf("K/v"), text);
        std::string value;
        EXPECT_EQ(m_key.QueryBinaryValue(value, L"v"), expected ? kSuccess : kBadConfiguration) << text;
        EXPECT_EQ(value, expected ? expected : "") << text;
    }
}

TEST_F(RegKey, TextsThatLookLikeTheFormatSurvive) {
    ASSERT_EQ(m_key.Create(L"K"), kSuccess);
    for (const wchar_t* text : {L"dword:1", L"a\n", L"a\r", L"a\r\n", L"\uFEFFa", L""}) {
        ASSERT_EQ(m_key.SetStringValue(L"v", text), kSuccess);
        std::wstring value;
        EXPECT_EQ(m_key.QueryStringValue(value, L"v"), kSuccess);
        EXPECT_EQ(value, text);
    }
}

TEST_F(RegKey, NamesIgnoreCaseAndEmptyComponents) {
    support::WriteFile(FileOf("Software/Ключ/Level"), "3");
    ::chmod(FileOf("Software/Ключ/Level").c_str(), 0640);
    ASSERT_EQ(m_key.Create(LR"(SOFTWARE\\кЛЮЧ/)"), kSuccess);
    ASSERT_EQ(m_key.SetDwordValue(L"LEVEL", 4), kSuccess);

    EXPECT_EQ(support::ReadFile(FileOf("Software/Ключ/Level")), "dword:4\n");
    EXPECT_EQ(std::filesystem::status(FileOf("Software/Ключ/Level")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(FileOf("")), {}), 3);
}

TEST_F(RegKey, ReadingCreatesNothingAndNoNameLeavesTheTree) {
    uint32_t value = 0;
    EXPECT_EQ(m_key.Open(LR"(Software\X)"), kFileNotFound);
    EXPECT_EQ(m_key.QueryDwordValue(L"v", &value), platform::kInvalidHandle);
    EXPECT_EQ(m_key.Create(LR"(a\..\..\out)"), kInvalidParameter);
    EXPECT_EQ(m_key.Create(L"a/../../out"), kInvalidParameter);
    EXPECT_TRUE(std::filesystem::is_empty(m_profile.Path()));

    support::WriteFile(FileOf("K/sub/v"), "1");
    support::WriteFile(FileOf("K/v"), "2");
    ASSERT_EQ(m_key.Open(L"K"), kSuccess);
    for (const std::wstring& name : {L"../x"s, L"sub/v"s, L".."s, L""s, L"v\0x"s})
        EXPECT_EQ(m_key.SetDwordValue(name, 1), kInvalidParameter) << name;
    EXPECT_EQ(m_key.QueryDwordValue(L"sub", &value), kFileNotFound);
    EXPECT_EQ(m_key.Open(L"K/v"), kFileNotFound);
    EXPECT_EQ(m_key.QueryDwordValue(L"v", &value), kSuccess) << "a failed open keeps the key";
}

TEST_F(RegKey, AWriterReplacesWhateverIsPlantedUnderItsScratchName) {
    ASSERT_EQ(m_key.Create(L"K"), kSuccess);
    ASSERT_EQ(m_key.SetDwordValue(L"v", 1), kSuccess);
    ::chmod(FileOf("K/v").c_str(), 0640);
    for (const support::Planted kind : {support::Planted::Link, support::Planted::Fifo}) {
        SCOPED_TRACE(support::NameOf(kind));
        const support::Intruder intruder;
        // The scratch name comes from the writing thread's id.
        EXPECT_EQ(support::RunWithin([&] {
                      intruder.Plant(FileOf("K/.~" + std::to_string(::gettid())), kind);
                      return static_cast<int>(m_key.SetDwordValue(L"v", 2));
                  }),
                  kSuccess);
        EXPECT_TRUE(intruder.VictimIsUntouched());
        uint32_t value = 0;
        EXPECT_EQ(m_key.QueryDwordValue(L"v", &value), kSuccess);
        EXPECT_EQ(value, 2U);
        EXPECT_TRUE(support::IsRegularFile(FileOf("K/v")));
        EXPECT_EQ(std::filesystem::status(FileOf("K/v")).permissions(), std::filesystem::perms(0640));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FileOf("K")), {}), 1);
        ASSERT_EQ(m_key.SetDwordValue(L"v", 1), kSuccess);
    }
}

TEST_F(RegKey, AReaderNeverSeesHalfAValue) {
    const std::wstring values[] = {std::wstring(20'000, L'a'), std::wstring(30'000, L'b')};
    ASSERT_EQ(m_key.Create(L"K"), kSuccess);
    ASSERT_EQ(m_key.SetStringValue(L"v", values[0]), kSuccess);
    const auto rewrite = [&](const std::wstring& value) {
        for (int i = 0; i < 20; ++i) {
            std::wstring seen;
            EXPECT_EQ(m_key.SetStringValue(L"v", value), kSuccess);
            m_key.QueryStringValue(seen, L"v");
            EXPECT_TRUE(seen == values[0] || seen == values[1]) << seen.size();
        }
    };
    const std::jthread other(rewrite, values[0]);
    rewrite(values[1]);
}

}  // namespace
