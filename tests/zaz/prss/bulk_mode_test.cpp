#include <thread>

#include "std/base/query.h"
#include "tests/zaz/prss/fixture.h"
#include "zaz/prss/ss_bulkmode.h"

namespace ZQPRSS::test {
namespace {

using Names = std::vector<std::wstring>;

struct Record {
    std::wstring section;
    uint32_t mode = 0;
    ZQPAR::ValuePtr data = nullptr;
};

sections_t TableOf(const std::vector<Record>& records) {
    sections_t table{{}, {L"p"}, {L"v"}, {}};
    for (const Record& record : records) {
        table.m_vecNames.push_back({0, 0, static_cast<int32_t>(table.m_vecSections.size()), record.mode});
        table.m_vecSections.push_back(record.section);
    }
    return table;
}

class BulkMode : public PrssTest {
protected:
    bool WriteAll(const std::vector<Record>& records) const {
        const auto data = ZQPAR::MakeArrayValue(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            data->SetAt(i, records[i].data);
        return m_bulk->WriteSections(TableOf(records), data);
    }

    ZQSTD::CAutoPtr<ZQPAR::ArrayValue> ReadAll(const sections_t& table) const {
        ZQSTD::CAutoPtr<ZQPAR::ArrayValue> data;
        m_bulk->ReadSections(table, data.Out());
        return data;
    }

    // The bulk interface alone keeps the object alive until the way back to it is asked for.
    const ZQSTD::CAutoPtr<SsBulkMode> m_bulk = ZQSTD::QueryAs<SsBulkMode>(OpenSettings(m_file));
    const SettingsPtr m_settings = ZQSTD::QueryAs<SettingsStorage>(m_bulk);
};

TEST_F(BulkMode, ListsEverySectionWithSharedNames) {
    m_settings->CreateSection(L"a", L"2", L"y");
    m_settings->CreateSection(L"b", L"1", L"x");
    m_settings->CreateSection(L"b", L"2", L"y");
    sections_t table = TableOf({{L"stale"}});
    m_bulk->EnumAllWSections(table);
    EXPECT_EQ(table.m_vecProducts, (Names{L".core", L"a", L"b"}));
    EXPECT_EQ(table.m_vecVersions, (Names{L".independent", L"2", L"1"}));
    EXPECT_EQ(table.m_vecSections, (Names{L"ZQPRSS_info", L"y", L"x"}));
    std::vector<std::array<int32_t, 3>> indexes;
    for (const section_name_t& record : table.m_vecNames)
        indexes.push_back({record.m_nProduct, record.m_nVersion, record.m_nSection});
    EXPECT_EQ(indexes, (decltype(indexes){{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {2, 1, 1}}));

    Fill(m_dir, {{kMain, Damaged(Holding(1))}, {kBackup, ""}});
    EXPECT_ERROR(ZQSTD::ErrBadFormat, ReadAll(table));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, m_bulk->EnumAllWSections(table));
    EXPECT_TRUE(table.m_vecNames.empty() && table.m_vecProducts.empty());
}

TEST_F(BulkMode, WritesEachRecordByItsOwnMode) {
    EXPECT_FALSE(WriteAll({}));
    EXPECT_FALSE(WriteAll({{L"absent", kBulkDeleteSection}}));
    EXPECT_EQ(FilesIn(m_dir.Path()), Files());

    for (const wchar_t* section : {L"merged", L"guarded", L"deleted"})
        Store(m_settings, MakeParams({{L"old", 1}, {L"b", 1}}), section);
    const std::vector<Record> records = {
        {L"merged", ZQPAR::ApplyReplace, Nested({{L"b", 2}})},
        {L"guarded", ZQPAR::ApplyCopy | kBulkRbacAware,
         Nested({{L"new", Nested({{L"a", 2}, {L"b", 2}})}, {L"untouched", Nested({{L"b", 1}})}})},
        {L"deleted", kBulkDeleteSection, ZQPAR::MakeIntValue(0)},
        {L"created", ZQPAR::ApplyAdd, nullptr},
    };
    const auto expected =
        ArrayOf({Nested({{L"old", 1}, {L"b", 2}}), Nested({{L"a", 2}, {L"b", 1}}), nullptr, Nested({})});
    EXPECT_TRUE(WriteAll(records));
    EXPECT_EQ(ReadAll(TableOf(records))->Compare(expected), 0);
    EXPECT_FALSE(WriteAll({records[0], records[2], records[3]}));
}

TEST_F(BulkMode, APlainValueCannotDisplaceADeniedContainer) {
    const ZQPAR::ValuePtr denied = Nested({{L"a", Nested({{L"b", Nested({{L"c", 1}})}})}});
    const ZQPAR::ValuePtr attempt = Nested({{L"a", Nested({{L"b", 2}, {L"free", 2}})}});
    WriteAll({{L"s", ZQPAR::ApplyReplace | kBulkRbacAware, Nested({{L"new", attempt}, {L"untouched", denied}})}});
    EXPECT_TRUE(Same(Read(m_settings), MakeParams({{L"a", Nested({{L"b", Nested({{L"c", 1}})}, {L"free", 2}})}})));
}

TEST_F(BulkMode, OneBadRecordLeavesNothingWritten) {
    const ZQPAR::ValuePtr values = Nested({{L"a", 1}});
    const std::pair<Record, int> cases[] = {
        {{L"s", 0, values}, ZQSTD::ErrBadParameter},
        {{L"s", 5 | kBulkRbacAware, nullptr}, ZQSTD::ErrBadParameter},
        {{L"s", ZQPAR::ApplyAdd, ZQPAR::MakeIntValue(1)}, ZQPAR::ErrWrongType},
        {{L"s", ZQPAR::ApplySet, values}, ZQPAR::ErrNotExist},
    };
    for (const auto& test : cases)
        EXPECT_ERROR(test.second, WriteAll({{L"good", ZQPAR::ApplyAdd, values}, test.first}));

    sections_t table = TableOf({{L"s", ZQPAR::ApplyAdd}});
    EXPECT_ERROR(ZQSTD::ErrBadParameter, m_bulk->WriteSections(table, ArrayOf({})));
    for (const int32_t index : {-1, 1}) {
        table.m_vecNames[0].m_nVersion = index;
        EXPECT_ERROR(ZQSTD::ErrOutOfRange, m_bulk->WriteSections(table, ArrayOf({values})));
        EXPECT_ERROR(ZQSTD::ErrOutOfRange, ReadAll(table));
    }
    EXPECT_EQ(FilesIn(m_dir.Path()), Files());
}

TEST_F(BulkMode, LosesNoWriteAmongTheOwnersThreads) {
    constexpr int kRounds = 40;
    m_settings->CreateSection(L"p", L"v", L"s");
    const auto repeat = [](auto action) {
        return std::jthread([action] {
            for (int i = 0; i < kRounds; ++i)
                EXPECT_ERROR(0, action(std::to_wstring(i)));
        });
    };
    {
        const std::jthread threads[] = {
            repeat([&](const std::wstring& i) {
                WriteAll({{L"s", ZQPAR::ApplyAdd, Nested({{i.c_str(), 1}})}});
            }),
            repeat([&](const std::wstring& i) {
                m_settings->Add(L"p", L"v", L"s", MakeParams({{(L"own" + i).c_str(), 1}}));
            }),
            repeat([&](const std::wstring&) { EXPECT_TRUE(ReadAll(TableOf({{L"s"}}))->At(0)); }),
            repeat([&](const std::wstring&) { m_settings->SetTimeout(kWaitForever); }),
        };
    }
    EXPECT_EQ(Read(m_settings)->GetSize(), 2U * kRounds);
}

}  // namespace
}  // namespace ZQPRSS::test
