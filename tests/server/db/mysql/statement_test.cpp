/*
 * Runs prepared statements and stored procedures on a live connection and checks what goes in and
 * what comes back. Parameters are declared at Prepare, given values with Create before each run,
 * and outputs are read from the same parameter list afterwards. Session settings and procedures
 * are put in place with Execute first, because the results depend on them.
 */
#include <cmath>

#include "tests/server/db/suite/fixture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;

using MySqlStatements = suite::Connected;

TEST_F(MySqlStatements, FindTheMarkersInEitherEscapeMode) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"SET sql_mode = DEFAULT", LR"(SELECT ?, 'a\\', '\'?', ?)"},
        {L"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", LR"(SELECT ?, 'a\', '''?', ?)"},
    };
    for (const auto& [mode, text] : cases) {
        Execute(mode);
        const suite::StatementPtr statement = Prepare(text, {{dbvtInt32}, {dbvtNVarChar}});
        statement->GetParameters()->Item(0)->Create(7, dbvtInt32);
        statement->GetParameters()->Item(1)->Create(L"x", dbvtNVarChar);
        const auto row = statement->Execute(kRsDefault)->Fields();
        EXPECT_EQ(row->Item(0)->GetInt(), 7) << mode;
        EXPECT_EQ(row->Item(1)->GetWstring(), L"a\\") << mode;
        EXPECT_EQ(row->Item(2)->GetWstring(), L"'?") << mode;
        EXPECT_EQ(row->Item(3)->GetWstring(), L"x") << mode;
    }
}

TEST_F(MySqlStatements, AProcedureReadsItsOutputsAsDeclared) {
    Execute(
        L"CREATE OR REPLACE PROCEDURE answer(IN n INT, OUT a VARCHAR(10), OUT b INT) "
        L"BEGIN SET a = CONCAT(n, ''); SET b = NULL; END");
    const suite::StatementPtr call = Prepare(
        L"answer", {{dbvtInt32}, {dbvtInt32, 0, kParamOutput}, {dbvtInt32, 0, kParamOutput}}, StatementProcedure);
    call->GetParameters()->Item(0)->Create(42, dbvtInt32);
    const support::TraceCapture trace(4);
    call->ExecuteNoRs();
    // Outputs travel through session variables. Setting them to NULL first keeps a value left by
    // an earlier call from being read as this call's result.
    EXPECT_TRUE(
        trace.Contains("ExecuteQueryI(SET @arg1 = NULL; SET @arg2 = NULL; CALL `answer`(42, @arg1, @arg2); "
                       "SELECT @arg1, @arg2 ;)"));
    // The procedure declares this output as VARCHAR and sets the text 42; the type given at
    // Prepare decides what the caller reads.
    EXPECT_EQ(call->GetParameters()->Item(1)->GetType(), dbvtInt32);
    EXPECT_EQ(call->GetParameters()->Item(1)->GetInt(), 42);
    EXPECT_TRUE(call->GetParameters()->Item(2)->IsNull());
}

TEST_F(MySqlStatements, HostileTextsPassThroughAProcedureUnchanged) {
    Execute(L"CREATE OR REPLACE PROCEDURE echo(IN s LONGTEXT, OUT r LONGTEXT) SET r = s");
    const suite::StatementPtr call =
        Prepare(L"echo", {{dbvtNVarChar}, {dbvtNVarChar, 0, kParamOutput}}, StatementProcedure);
    // The statement is prepared once, before the loop, so the quoting has to follow a mode that
    // changes afterwards.
    for (const std::wstring& mode : suite::Subject().escapeModes) {
        Execute(mode);
        for (const std::wstring& text : suite::kHostileTexts) {
            call->GetParameters()->Item(0)->Create(text, dbvtNVarChar);
            call->ExecuteNoRs();
            EXPECT_EQ(call->GetParameters()->Item(1)->GetWstring(), text) << mode;
        }
    }
}

// What the procedure did before it lost may have committed, so it is not run again.
TEST_F(MySqlStatements, AProcedureThatLosesAConflictIsNotRunAgain) {
    // SIGNAL raises the deadlock error 1213 without needing a second session.
    Execute(L"CREATE OR REPLACE PROCEDURE loser(OUT a INT) SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213");
    const suite::StatementPtr call = Prepare(L"loser", {{dbvtInt32, 0, kParamOutput}}, StatementProcedure);
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, call->ExecuteNoRs());
    EXPECT_FALSE(m_connection->IsRerunSafe());
}

TEST_F(MySqlStatements, RefuseANumberThatTheServerCannotHold) {
    const suite::StatementPtr statement = Prepare(L"SELECT ?", {{dbvtDouble}});
    // SQL has no literal for these three values, so an error has to come before any result.
    for (const double number : {NAN, INFINITY, -INFINITY}) {
        statement->GetParameters()->Item(0)->Create(number, dbvtDouble);
        EXPECT_ERROR(ERR_INVALID_PARAMETER, statement->ExecuteNoRs());
    }
}

}  // namespace
}  // namespace ZQDBMYSQL
