/*
 * Pins down how the scanners read SQL text without running it: where a ? is a marker, where a
 * statement begins, whether a text can commit before its end, and when a name needs quoting. Each
 * test is a table of texts and expected answers. The scanners must agree with the server about
 * where literals, comments and quoted names end, because one quote misread shifts everything after
 * it.
 */
#include "server/db/backend/markers.h"

#include <gtest/gtest.h>

#include "server/db/backend/quoting.h"
#include "std/conv/conv.h"

namespace ZQDB {
namespace {

TEST(ReplaceMarkers, SkipsLiteralsAsTheServerReadsThem) {
    const struct {
        const wchar_t* text;
        // Says whether a backslash escapes a quote in a plain literal. With true, 'a\'?' is one
        // literal and its ? stays; with false, 'a\' is already complete. An E'' literal escapes
        // either way, but the E that ends LIKE is part of a word and starts no such literal.
        bool backslashEscapes;
        // Dollar quotes do not hide a marker here, a literal left open hides all that follows, and
        // LIMIT? gains a space so that the value does not melt into the word.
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
    // The callback gets the number of the marker, from 0. A ? inside a literal takes no number, so
    // the first text yields 0 and 1.
    for (const auto& [text, backslashEscapes, expected] : cases)
        EXPECT_EQ(ReplaceMarkers(text, backslashEscapes, [](size_t n) { return std::to_wstring(n); }), expected);
}

TEST(ReplaceMarkers, AMinusSignJoinsNoOperator) {
    // A space goes in where the minus would join the character before it: --5 would start a
    // comment, and =-5 could be read as another operator. After a bracket or a comma none is
    // needed.
    EXPECT_EQ(ReplaceMarkers(L"?-? a!=? (?,?)", false, [](size_t) { return L"-5"; }), L"-5- -5 a!= -5 (-5,-5)");
}

TEST(HasInnerStatements, FindsThemOnlyWhereAStatementBegins) {
    const struct {
        const wchar_t* text;
        bool backslashEscapes;
        bool calls;
    } cases[] = {
        {L"CALL p()", true, true},
        {L"  \n\tcall`p`()", true, true},
        {L"SELECT 1;CALL p()", true, true},
        {L"/* x */ Call p(); # y", true, true},
        {L"-- x\nCALL p()", true, true},
        {L"/*!50000 CALL p() */", true, true},
        {L"/*M!100000 CALL p() */", true, true},
        {L"SELECT 1--'\n'; CALL p()", true, true},
        {LR"(SELECT 'a\'; CALL p()', 2)", true, false},
        {LR"(SELECT 'a\'; CALL p() -- ')", false, true},
        {LR"(SELECT "it's"; CALL p(); SELECT '')", true, true},
        {LR"(SELECT `a'b`; CALL p(); SELECT '')", true, true},
        {L"# it's\nCALL p()", true, true},
        {L"-- it's\nCALL p()", true, true},
        {L"/* it's */ CALL p()", true, true},
        {L"SELECT 'x; CALL p()'", true, false},
        {L"SELECT \"; CALL p()\"", true, false},
        {L"SELECT `; CALL p()`", true, false},
        {L"SELECT 1 -- ; CALL p()", true, false},
        {L"/* ; CALL p() */ SELECT 1", true, false},
        {L"SELECT call FROM t; CALLS()", true, false},
        {L"SELECT 1 CALL", true, false},
        {L"", true, false},
        {L"execute s USING @a", true, true},
        {L"EXECUTE IMMEDIATE 'CALL p()'", true, true},
        {L"BEGIN NOT ATOMIC INSERT INTO t VALUES (1); END", true, true},
        {L"BEGIN /* x */ not atomic SELECT 1; END", true, true},
        {L"BEGIN; INSERT INTO t VALUES (1)", true, false},
        {L"BEGIN WORK", true, false},
        {L"IF 1 THEN SELECT 1; END IF", true, true},
        {L"WHILE 0 DO SELECT 1; END WHILE", true, true},
        {L"FOR i IN 1..2 DO SELECT i; END FOR", true, true},
        {L"l1 : LOOP LEAVE l1; END LOOP", true, true},
        {L"SET @a := 1; SELECT IF(1, 2, 3), CASE WHEN 1 THEN 2 END", true, false},
    };
    for (const auto& [text, backslashEscapes, calls] : cases)
        EXPECT_EQ(HasInnerStatements(text, backslashEscapes), calls) << ZQSTD::WideToUtf8(text);
}

TEST(MayCommitPartway, FindsTransactionControlAndALoneCallAsPostgresReadsTheText) {
    const struct {
        const wchar_t* text;
        bool backslashEscapes;
        // Control words count at the start of any statement, but CALL and DO only when they stand
        // alone: PostgreSQL runs several statements in one text as a single transaction, in which
        // a procedure cannot commit. Empty statements are not counted, so "call p(); ;" is still
        // alone. Here # starts no comment, block comments nest, and the $$ in a$$ belongs to the
        // name.
        bool commits;
    } cases[] = {
        {L"INSERT INTO t VALUES (1); COMMIT; UPDATE t SET n = 2", false, true},
        {L"begin; INSERT INTO t VALUES (1); end", false, true},
        {L"START TRANSACTION", false, true},
        {L"SELECT 1;SAVEPOINT a;RELEASE a", false, true},
        {L"SELECT 1; ROLLBACK TO a", false, true},
        {L"SELECT 1; ABORT", false, true},
        {L"PREPARE /* x */ TRANSACTION 'x'", false, true},
        {L"COMMIT PREPARED 'x'", false, true},
        {L"PREPARE s AS SELECT 1; EXECUTE s", false, false},
        {L"-- x\nCOMMIT", false, true},
        {L"SELECT 1 # 2; COMMIT", false, true},
        {L"SELECT a$$, $1, a$b$; COMMIT; SELECT b$$", false, true},
        {L"SELECT 1 $$; COMMIT $$", false, false},
        {L"CALL p()", false, true},
        {L"  /* x */ call p(); ;", false, true},
        {L"DO $$ BEGIN COMMIT; END $$", false, true},
        {L"do 'BEGIN COMMIT; END'", false, true},
        {L"SELECT 1; CALL p()", false, false},
        {L"CALL p(); DO $$ BEGIN NULL; END $$", false, false},
        {L"SELECT 'a; COMMIT'", false, false},
        {L"SELECT 'it''s; COMMIT'", false, false},
        {LR"(SELECT E'a\'; COMMIT')", false, false},
        {LR"(SELECT 'a\'; COMMIT --')", false, true},
        {LR"(SELECT 'a\'; COMMIT --')", true, false},
        {L"SELECT \"; COMMIT\"", false, false},
        {L"SELECT 1 -- ; COMMIT", false, false},
        {L"/* /* */ ; COMMIT */ SELECT 1", false, false},
        {L"SELECT $$; COMMIT$$", false, false},
        {L"SELECT $q$ $$; COMMIT $$ $q$", false, false},
        {L"SELECT $$ open; COMMIT", false, false},
        {L"SELECT commit FROM t; ENDS(); SELECT 1 END", false, false},
        {L"INSERT INTO t VALUES (1); UPDATE t SET n = 2", false, false},
        {L"", false, false},
    };
    // The flag is printed too, because one text stands in the table with both values: the quote
    // after the backslash closes the literal in one reading and not in the other.
    for (const auto& [text, backslashEscapes, commits] : cases)
        EXPECT_EQ(MayCommitPartway(text, backslashEscapes), commits) << ZQSTD::WideToUtf8(text) << backslashEscapes;
}

TEST(QuoteName, LeavesAloneOnlyWhatIsWhollyQuoted) {
    // A closing bracket inside a name is doubled, so [a]] has no end of its own and is quoted
    // whole, as [[a]]]]]. A bare a.b is taken as one name, yet [a].[b].c is left alone although
    // its last part is bare.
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
