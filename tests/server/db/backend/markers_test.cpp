#include "server/db/backend/markers.h"

#include <gtest/gtest.h>

#include "server/db/backend/quoting.h"

namespace ZQDB {
namespace {

TEST(ReplaceMarkers, SkipsLiteralsAsTheServerReadsThem) {
    const struct {
        const wchar_t* text;
        bool backslashEscapes;
        const wchar_t* expected;
    } cases[] = {
        {L"'?' , ?, ?", false, L"'?' , 0, 1"},
        {L"'a''?', ?", false, L"'a''?', 0"},
        {LR"('a\', ?)", false, LR"('a\', 0)"},
        {LR"('a\'?', ?)", true, LR"('a\'?', 0)"},
        {LR"('a\\', ?)", true, LR"('a\\', 0)"},
        {LR"(E'a''\'?', ?)", false, LR"(E'a''\'?', 0)"},
        {LR"(LIKE'a\' OR ?)", false, LR"(LIKE'a\' OR 0)"},
        {L"DO $$ ? $$", false, L"DO $$ 0 $$"},
        {L"LIMIT? 'open ?", false, L"LIMIT 0 'open ?"},
    };
    for (const auto& [text, backslashEscapes, expected] : cases)
        EXPECT_EQ(ReplaceMarkers(text, backslashEscapes, [](size_t n) { return std::to_wstring(n); }), expected);
}

TEST(ReplaceMarkers, AMinusSignJoinsNoOperator) {
    EXPECT_EQ(ReplaceMarkers(L"?-? a!=? (?,?)", false, [](size_t) { return L"-5"; }), L"-5- -5 a!= -5 (-5,-5)");
}

TEST(QuoteName, LeavesAloneOnlyWhatIsWhollyQuoted) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"a]b", L"[a]]b]"},
        {L"[a]]b]", L"[a]]b]"},
        {L"a.b", L"[a.b]"},
        {L"[a].[b].c", L"[a].[b].c"},
        {L"[a]; x", L"[[a]]; x]"},
        {L"[a]]", L"[[a]]]]]"},
        {L"[a].", L"[[a]].]"},
    };
    for (const auto& [name, quoted] : cases)
        EXPECT_EQ(QuoteName(name, L'[', L']'), quoted);
}

}  // namespace
}  // namespace ZQDB
