/*
 * Checks how a location string is split into name and value pairs, which file each type of storage
 * resolves to, and how large a section may grow. Most tests are tables or short runs of cases that
 * pair an input with the expected result, message or error. Resolved paths are mostly compared
 * with the fixture's data folder in front. The registry is a tree of files in the fixture's
 * profile, so a test can write a value there directly.
 */
#include "zaz/prss/location.h"

#include "tests/zaz/prss/fixture.h"
#include "zaz/prss/section_size.h"

namespace ZQPRSS::test {
namespace {

using Locations = PrssTest;
using SectionSize = PrssTest;

ParamsPtr Parse(const std::wstring& text) {
    ParamsPtr pairs;
    ParseLocation(text, pairs.Out());
    return pairs;
}

// Separators alone give an empty set and not an error. Quotes let a name or value hold blanks,
// separators and equals signs, and a closing quote also ends the value, so d=e may follow with
// nothing between.
TEST_F(Locations, ParseIntoPairs) {
    const std::pair<std::wstring, ParamsPtr> cases[] = {
        {L"", MakeParams()},
        {L" |;,\t", MakeParams()},
        {L"|a = b_1./\\%;", MakeParams({{L"a", L"b_1./\\%"}})},
        {LR"(a="" "b c"="C:\x;=|"d=e)", MakeParams({{L"a", L""}, {L"b c", L"C:\\x;=|"}, {L"d", L"e"}})},
        {LR"(";"="=")", MakeParams({{L";", L"="}})},
    };
    for (const auto& [text, pairs] : cases)
        EXPECT_TRUE(Same(Parse(text), pairs)) << text;
}

// A bare colon is refused, though a bare backslash is not. The last text is built with its length,
// 7, because the literal alone would stop at the NUL and leave the unclosed string of the first
// case.
TEST_F(Locations, NameTheFaultInTheirText) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"a=\"x", L"Unclosed string."},  {L"a=C:\\x", L"Unexpected symbol ':'."},
        {L"a;b", L"Operator = expected"}, {L"a\"=\"b", L"Operator = expected"},
        {L"a=", L"String expected"},      {L"=a", L"String expected"},
        {L"\"\"=a", L"Name expected"},    {std::wstring(L"a=\"x\0y\"", 7), L"Unexpected NUL."},
    };
    for (const auto& [text, message] : cases) {
        // Before C++20 a lambda may not capture a structured binding, so the text gets an ordinary
        // name first.
        const std::wstring& parsed = text;
        EXPECT_ERROR(ZQSTD::ErrBadFormat, Parse(parsed)) << text;
        EXPECT_EQ(support::MessageOf([&] { Parse(parsed); }), message);
    }
    // The syntax is right here, so a repeated name has its own error and is not a bad format.
    EXPECT_ERROR(ZQPAR::ErrAlreadyExists, Parse(L"a=1; a=2"));
}

// A relative path is appended as it stands: SS_X.dat/../y is not shortened.
TEST_F(Locations, ResolveToTheirFiles) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {LR"(|ss_type="SS_SETTINGS"; )", L"SS_SETTINGS.dat"},
        {L"|ss_type=SS_E2S", L"4852/na_localdata/e2s_subscription.xml"},
        {L"|ss_type=SS_X ss_relpath=../y", L"SS_X.dat/../y"},
        {MakePolicyLocation(L"4816", L"1.0.0.0"), L"4816/SSP_POLICY_EFF-4816.dat"},
        {MakePolicyLocation(L"4852", L"2"), L"4852/SSP_POLICY_EFF-4852.dat"},
        // The folder is the MD5 of the product and the version in UTF-16LE, as md5sum gives it.
        {MakePolicyLocation(L"p\U0001F600", L"1.0"),
         L"products/C6579C37623E83A6FF316A3666F68E5C/SSP_POLICY_EFF-p\U0001F600.dat"},
    };
    for (const auto& [location, file] : cases)
        EXPECT_EQ(ResolveLocation(location), m_dataDir + file);
    // The bar must be the very first character. After a blank the text is no typed location and
    // comes back unchanged.
    EXPECT_EQ(ResolveLocation(L" |ss_type=SS_X"), L" |ss_type=SS_X");

    EXPECT_ERROR(ZQPAR::ErrNotExist, ResolveLocation(L"|a=b"));
    EXPECT_ERROR(ZQPAR::ErrNotExist, ResolveLocation(L"|ss_type=SSP_X ss_product=p"));
    EXPECT_ERROR(ErrProductNotInstalled, ResolveLocation(L"|ss_type=SS_USER ss_relpath=x"));
    EXPECT_ERROR(ZQSTD::ErrBadFormat, ResolveLocation(L"|ss_type=SSX"));
}

TEST_F(Locations, TheTestTypeMakesItsFolderBelowTheCurrentOne) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    EXPECT_EQ(ResolveLocation(L"|ss_type=SS_TEST_GS ss_relpath=a.dat"), L"./test/a.dat");
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path("test")));
}

TEST_F(Locations, AStringInTheRegistryOverridesThatOfTheSettings) {
    const std::wstring usual = LR"(|ss_type="SS_SETTINGS"; )";
    const std::string value = m_profile.Path("TalvorenLab/registry/Software/TalvorenLab/Components/34/SS_SETTINGS");
    EXPECT_EQ(ZQPRSS_GetSettingsStorageLocation(), usual);
    // A number under this name is passed over, and the usual location stays.
    support::WriteFile(value, "dword:1\n");
    EXPECT_EQ(ZQPRSS_GetSettingsStorageLocation(), usual);
    // The line break that ends the file is not part of the string.
    support::WriteFile(value, "/srv/other.dat\n");
    EXPECT_EQ(ZQPRSS_GetSettingsStorageLocation(), L"/srv/other.dat");
}

TEST_F(SectionSize, EachLimitIsInclusiveAndHigherForAPolicy) {
    // An empty message means that the section was accepted.
    const auto complaint = [](const wchar_t* name, ZQPAR::Value* value, const wchar_t* product = L"p") {
        return support::MessageOf([&] { CheckSectionSize2(product, L"1.0.0.0", L"s", MakeParams({{name, value}})); });
    };
    // The vector repeats one pointer, so 400,000 entries need a single leaf, yet each place in the
    // array counts.
    const auto copies = [](size_t count, const ZQPAR::ValuePtr& item) { return ArrayOf(std::vector(count, item)); };
    const size_t largestBlob = 20'971'520 - 43;  // The header, the name "a", the tag and the size take the rest.
    const ZQPAR::ValuePtr leaf = ZQPAR::MakeBoolValue(true);
    const ZQPAR::ValuePtr node = Nested({});

    EXPECT_EQ(complaint(L"a", Blob(largestBlob)), L"");
    EXPECT_EQ(complaint(L"a", Blob(largestBlob + 1)), L"The specified Params for the section 's' is too big");
    EXPECT_EQ(complaint(L"a", Blob(largestBlob + 1), L"CIP"), L"");
    EXPECT_EQ(complaint(L"a", copies(100'000, node)), L"");
    EXPECT_EQ(complaint(L"a", copies(100'001, node)),
              L"The specified Params for the section 's' has too many nodes (100001)");
    // The array counts as a value too: 399,999 leaves make exactly 400,000 values, and one more
    // leaf gives the 400,001 of the message.
    EXPECT_EQ(complaint(kPolicyValue, copies(399'999, leaf)), L"");
    EXPECT_EQ(complaint(kPolicyValue, copies(400'000, leaf)),
              L"The specified Params for the policy section 's' has too many values (400001)");
}

}  // namespace
}  // namespace ZQPRSS::test
