/*
 * Pins down the text helpers by tables of input and expected output: message templates, number
 * parsing, regular expressions, variable expansion, trimming and cutting, character checks and
 * time formatting. Many rows sit on a limit or hold malformed input, because callers depend on
 * what happens there: whether an output is left alone, emptied or cut. The tests are independent
 * of each other, and environment changes are made through scope objects.
 */
#include "std/strings/strings.h"

#include <gtest/gtest.h>

#include "std/conv/conv.h"
#include "std/strings/numbers.h"
#include "std/strings/regex.h"
#include "std/time/clock.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"

namespace ZQSTD {
namespace {

using Texts = std::vector<std::wstring>;

TEST(FormatInserts, FollowsTheTemplateGrammar) {
    // Inserted text isn't scanned again, so the second insert "%1" appears as it is. An insert
    // number has at most two digits: "%123" is insert 12, which doesn't exist and prints "?",
    // followed by a plain "3". "%0" ends the text, and a lone "%" at the end vanishes.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"%1 of %2%n", L"a of %1\n"},
        {L"%3 %123", L"? ?3"},
        {L"100%% %.%!% ", L"100% .! "},
        {L"A%0B", L"A"},
        {L"%1!s!x", L"ax"},
        {L"%1!d! %1!sx", L"d! x"},
        {L"%x%", L"x"},
        {L"", L"<Missed format string>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormatInserts(text, {L"a", L"%1"}), expected) << text;
}

TEST(Numbers, ParseWholeTextsInBaseZeroWithin32Bits) {
    // Serves both as the outputs' starting value and as the mark for a refused row, so one
    // comparison also proves that a refusal leaves the output alone. No row may therefore parse to
    // 77.
    constexpr int kRefused = 77;
    const struct {
        const wchar_t* text;
        int32_t asSigned;
        uint32_t asUnsigned;
    } cases[] = {
        {L"0x1F", 31, 31},
        {L"010", 8, 8},
        {L"-1", -1, UINT32_MAX},
        {L"2147483648", kRefused, 2147483648},
        {L"4294967296", kRefused, kRefused},
        {L"99999999999999999999", kRefused, kRefused},
        {L"12 ", kRefused, kRefused},
        {L"", kRefused, kRefused},
    };
    for (const auto& [text, asSigned, asUnsigned] : cases) {
        int32_t parsedSigned = kRefused;
        uint32_t parsedUnsigned = kRefused;
        EXPECT_EQ(ParseInt32(text, &parsedSigned), asSigned != kRefused) << text;
        EXPECT_EQ(ParseUInt32(text, &parsedUnsigned), asUnsigned != kRefused) << text;
        EXPECT_EQ(std::pair(parsedSigned, parsedUnsigned), std::pair(asSigned, asUnsigned)) << text;
    }
}

TEST(Numbers, TakeACommaOrADotBeforeTheFraction) {
    // The separator is consumed only if a digit follows: "2,x" stops at the comma with 2. A second
    // separator ends the number, leaving ",5" of "1.5,5".
    const std::tuple<const wchar_t*, double, std::wstring> cases[] = {
        {L"2,75ж", 2.75, L"ж"}, {L" 2.75", 2.75, L""}, {L"2,x", 2, L",x"}, {L"1.5,5", 1.5, L",5"}};
    for (const auto& [text, value, rest] : cases) {
        const wchar_t* end = nullptr;
        EXPECT_EQ(ParseDoubleW(text, &end), value);
        EXPECT_EQ(end, rest);
    }
}

TEST(Regex, MatchesWholeTextsAndEscapesEverySpecialCharacter) {
    Texts groups;
    // The capital V matches "v", so case is ignored, and a group that took no part yields an empty
    // string.
    EXPECT_TRUE(MatchT(L"V([0-9]+)\\.([0-9]+)(x)?", L"v11.2", groups));
    EXPECT_EQ(groups, (Texts{L"11", L"2", L""}));
    EXPECT_FALSE(MatchT(L"([0-9]+)", L"11x", groups));
    // A failed match empties the groups, so results of the match before can't be mistaken for new
    // ones.
    EXPECT_EQ(groups, Texts{});
    EXPECT_ERROR(ErrUnspecified, MatchT(L"(", L"", groups));

    const wchar_t* special = L"a{2}^.$|()[]*+?/\\";
    EXPECT_TRUE(MatchT(EscapeRegex(special).c_str(), special, groups));
    // Unescaped, "a{2}" would match "aa".
    EXPECT_FALSE(MatchT(EscapeRegex(L"a{2}").c_str(), L"aa", groups));
}

TEST(Strings, ExpandKnownVariablesWithoutALengthLimit) {
    const support::ScopedEnv big("BIG", std::string(5000, 'x'));
    // With the variable unset, ALLUSERSPROFILE still expands, to "/var/lib". Unknown names stay as
    // written, percent signs included.
    const support::ScopedEnv profile("ALLUSERSPROFILE", std::nullopt);
    EXPECT_EQ(ExpandEnvStrings(L"%BIG%!").size(), 5001U);
    EXPECT_EQ(ExpandEnvStrings(L"5%%ALLUSERSPROFILE%/%NO_SUCH%/%"), L"5%/var/lib/%NO_SUCH%/%");
}

TEST(Strings, SplitTrimCutAndChangeCase) {
    Texts pieces;
    SplitString(L"a,,b,", L",", pieces);
    EXPECT_EQ(pieces, (Texts{L"a", L"", L"b", L""}));
    std::wstring text = L" \t a b\u2003\n";
    TrimString(text);
    EXPECT_EQ(text, L"a b");
    // The limit includes the dots: 6 leaves three letters and "...". A limit of 3 has no room for
    // both, so the text is simply cut.
    EXPECT_EQ(TruncateString(L"abcdefgh", 6), L"abc...");
    EXPECT_EQ(TruncateString(L"abcdefgh", 3), L"abc");
    EXPECT_EQ(UpperCaseCopy(L"iжé"), L"IЖÉ");
    // The count includes the terminator: a limit of 2 gives a count of 3, so count - 2 is the last
    // character, and "ab" becomes "a!".
    TransformStringW(L"abc", text, 2, [](wchar_t* buffer, size_t count) { buffer[count - 2] = L'!'; });
    EXPECT_EQ(text, L"a!");
}

TEST(Strings, AreWellFormedOnlyWithoutSurrogates) {
    EXPECT_TRUE(ZQSTD_CheckWChar_t(L"a\U0010FFFF"));
    EXPECT_TRUE(ZQSTD_CheckWChar_t(nullptr));
    // With an explicit length the check must go on past the embedded null to reach the surrogate.
    EXPECT_FALSE(ZQSTD_CheckWChar_t(L"a\0\xD800", 3));
    EXPECT_FALSE(ZQSTD_CheckWChar_t(L"\x110000"));
    EXPECT_FALSE(ZQSTD_CheckWChar_t(AnsiToWide("\xFF").c_str()));
}

TEST(Time2Str, WritesLocalTimeBeyond2038) {
    // POSIX zones count westward, so "XYZ-3" lies three hours east of UTC and midnight becomes
    // 03:00.
    const support::ScopedEnv zone("TZ", "XYZ-3");
    EXPECT_EQ(Time2Str(4102444800), L"01-01-2100 03:00:00");
    EXPECT_EQ(Time2Str(-1), L"");
    EXPECT_EQ(Time2Str(INT64_MAX), L"");
}

}  // namespace
}  // namespace ZQSTD
