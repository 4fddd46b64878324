/*
 * Table-driven checks of how a script is cut into batches, how text is escaped for XML, and how
 * numbers and times are written. Each table pairs an input with the exact text expected. The
 * ValueText tests put all their cases through one object, so a value left over from an earlier
 * call would show.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "apps/dbexec/script.h"
#include "apps/dbexec/value_text.h"
#include "apps/dbexec/xml_escaper.h"

namespace DBEXEC2 {
namespace {

using namespace std::literals;

// The cut is case-sensitive and knows nothing of quotes: 'a GO b' in quotes is split too. The
// no-break space (C2 A0) does not set a word apart, and blank stretches between cuts yield no
// batch.
TEST(SplitBatches, CutsOnlyAtTheWordAlone) {
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"a GO b", {"a", "b"}},
        {"GO\r\n a\r\nGO\r\nGO\tGO", {"a"}},
        {"GOTO ALGO go GO; GOGO", {"GOTO ALGO go GO; GOGO"}},
        {"'a GO b'\nGO 5", {"'a", "b'", "5"}},
        {"a\xC2\xA0GO b", {"a\xC2\xA0GO b"}},
        {" \n", {}},
    };
    for (const auto& [script, batches] : cases)
        EXPECT_EQ(SplitBatches(script), batches) << script;
}

TEST(XmlEscaper, LeavesNothingThatXmlForbids) {
    // The `sv` suffix keeps the text beyond its embedded zero byte. Forbidden characters become
    // one '?' each, while malformed UTF-8 becomes U+FFFD byte by byte: the surrogate ED A0 80
    // gives three, the cut-off D0 one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<a b='&amp;'>\"", "&lt;a b=&apos;&amp;amp;&apos;&gt;&quot;"},
        {"a\0b\x01\x1F\t\r\n\x7F"sv, "a?b??\t\r\n\x7F"},
        {"ж😀\uFFFD\uFFFE\uFFFF", "ж😀\uFFFD??"},
        {"\xFF<\xED\xA0\x80\xD0", "\uFFFD&lt;\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [text, expected] : cases) {
        std::string escaped;
        // The escaper hands its output to the callback, so the pieces are joined before comparing.
        XmlEscaper::Escape(text, [&](std::string_view piece) { escaped += piece; });
        EXPECT_EQ(escaped, expected);
    }
}

TEST(ValueText, RoundsExactNumbersToSixDecimals) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would fail. A seventh decimal of 5 rounds away from zero, and the carry may lengthen the
    // number: 99.9999995 gives 100,000000.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"9007199254740993", "9007199254740993,000000"},
        {"12.75", "12,750000"},
        {"0.12345649999", "0,123456"},
        {"0.1234565", "0,123457"},
        {"99.9999995", "100,000000"},
        {"-9.9999999", "-10,000000"},
    };
    ValueText text(",");
    for (const auto& [exact, expected] : cases)
        EXPECT_EQ(text.FormatDecimal(exact), expected);
}

TEST(ValueText, WritesRealsAsPrintfDoes) {
    ValueText text(".");
    // 0.0078125 is an exact binary tie at the sixth decimal, and -1e-9 must keep its sign after
    // rounding to zero.
    for (const double value : {0.0, -0.0, 1.5, 0.0000005, 0.0078125, -1e-9, 123456789.987654321, -DBL_MAX, HUGE_VAL})
        EXPECT_EQ(text.FormatReal(value), std::to_string(value));
}

TEST(ValueText, WritesEveryFourDigitYear) {
    // Seconds count from 1970 in UTC. The value -1 must borrow from the previous day, and 2000 is
    // a leap year although it ends a century.
    const std::pair<int64_t, std::string_view> cases[] = {{-62135596800, "0001-01-01T00:00:00Z"},
                                                          {-1, "1969-12-31T23:59:59Z"},
                                                          {951782400, "2000-02-29T00:00:00Z"},
                                                          {253402300799, "9999-12-31T23:59:59Z"}};
    ValueText text(".");
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(text.FormatTime(seconds), expected);
}

}  // namespace
}  // namespace DBEXEC2
