#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "tests/apps/dbexec/tool.h"
#include "tests/server/db/records.h"
#include "tests/server/db/tsql/fixture.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/files.h"
#include "tests/support/network.h"

namespace ZQDBADO {
namespace {

using support::Texts;

constexpr const char* kHeader = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n";

/// The built program on the server, with tables and procedures set up through the backend.
class TsqlTool : public TsqlBackend {
protected:
    void Execute(const std::wstring& text) {
        if (!m_connection)
            m_connection = Connect();
        m_connection->ExecuteQuery(text, ZQDB::dbic_rs_no);
    }

    ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> m_connection;
    support::Tool m_tool{ToolLogin()};
};

TEST_F(TsqlTool, WritesEveryResultOfABatchInItsOrder) {
    Execute(L"DROP TABLE IF EXISTS t");
    Execute(L"CREATE TABLE t (n INT)");
    // Statements that only set or declare stay out of the batch: the peer ends each with a count of its own.
    EXPECT_THAT(m_tool.Query("SET NOCOUNT OFF; SELECT 1 AS a UNION ALL SELECT 2 ORDER BY a; "
                             "SELECT N'e' AS empty WHERE 1 = 0; PRINT 'printed'; INSERT INTO t VALUES (1), (2), (3); "
                             "SELECT N'x' AS b"),
                support::Succeeded());
    ASSERT_EQ(m_tool.ResultCount(), 4);
    EXPECT_EQ(m_tool.Values(0), (Texts{"1", "2"}));
    EXPECT_EQ(support::ReadFile(m_tool.ResultPath(1)), std::string(kHeader) + "</data>");
    EXPECT_EQ(support::ReadFile(m_tool.ResultPath(2)), std::string(kHeader) + "</data>");
    EXPECT_EQ(m_tool.Values(3), Texts{"x"});
    EXPECT_EQ(ZQDB::FirstColumn(m_connection->ExecuteQuery(L"SELECT n FROM t ORDER BY n", kAllResults)), L"1,2,3");
}

/// The server folds what it quotes to lower case.
TEST_F(TsqlTool, HidesTypedSecretsWhereTheyStandAndOtherTextWhole) {
    support::ExpectTypedSecretsHiddenAndOtherTextWhole(ToolLogin());
}

TEST_F(TsqlTool, FailsOnAnErrorAfterTheFirstResult) {
    EXPECT_THAT(m_tool.Query("SELECT 1 AS a; SELECT 1 / 0 AS b"), support::FailedWith("8134 'division by zero"));
    EXPECT_THAT(m_tool.Execute("SELECT 1 AS a; SELECT 1 / 0 AS b"), support::FailedWith("8134 'division by zero"));
}

/// The port may be written as after ':' in every form: 0x hexadecimal, a leading 0 octal; "tcp:" before the host, as
/// SQL Server's own connection strings take it, keeps either.
TEST_F(TsqlTool, ReachesTheServerByEachFormOfItsName) {
    Execute(L"DROP TABLE IF EXISTS reached");
    Execute(L"CREATE TABLE reached (form NVARCHAR(100))");
    const support::TsqlServer& server = Server();
    const int port = server.Port();
    std::ostringstream hex, octal;
    hex << "0x" << std::hex << port;
    octal << "0" << std::oct << port;
    const std::string forms[] = {
        server.Host() + "," + std::to_string(port),
        server.Host() + ":" + std::to_string(port),
        "localhost," + hex.str(),
        server.Host() + "," + octal.str(),
        server.Host() + ":" + hex.str(),
        "(local)," + std::to_string(port),
        ".," + hex.str(),
        server.Host() + "\\SQLEXPRESS," + std::to_string(port),
        "tcp:" + server.Host() + "," + std::to_string(port),
        "TCP:localhost:" + hex.str(),
    };
    for (const std::string& form : forms) {
        const support::Tool named(
            Texts{"-s", form, "-t", "MSSQLSRV", "-d", server.database, "-u", server.user, "-p", server.password});
        EXPECT_THAT(named.Execute("INSERT INTO reached VALUES (N'" + form + "')"), support::Succeeded()) << form;
    }
    EXPECT_EQ(ZQDB::FirstColumn(m_connection->ExecuteQuery(L"SELECT COUNT(*) FROM reached", kAllResults)),
              std::to_wstring(std::size(forms)));
}

TEST_F(TsqlTool, ConnectsAsAnotherUserWhileItHoldsThePassword) {
    // Undumpable, the process opens its own /proc files only as itself, and the client's settings come through
    // /proc/self/fd. From a copy, as the build may lie where nobody may go.
    std::filesystem::copy_file(support::Tool::Program(), m_tool.Path("dbexec2"));
    support::GiveToUnprivilegedUser(m_tool.Path(""));
    support::Command command = m_tool.CommandFor("SELECT 1 AS one", {"-o", m_tool.ResultPath()});
    command.argv.front() = m_tool.Path("dbexec2");
    command.unprivileged = true;
    EXPECT_THAT(support::Run(command), support::Succeeded());
    EXPECT_EQ(m_tool.Values(), Texts{"1"});
}

/// FreeTDS takes its variables over the configuration that the tool gives it, and reads files that they name: a run
/// would reach another host or port than the one named, or speak another version of the protocol. A version
/// before 7.3 gets a date as text; 5.0 logs in to this server for ever.
TEST_F(TsqlTool, RunsOnTheServerNamedWithItsOwnProtocolWhateverTheClientLibrarysVariablesSay) {
    const support::SilentListener elsewhere;
    const support::SilentListener otherHost("127.0.0.2", Server().Port());
    const std::string port = std::to_string(elsewhere.Port());
    const std::string section = "[dbexec2_server]\n\thost = 127.0.0.1\n\tport = " + port + "\n\ttds version = 7.1\n";
    support::WriteFile(m_tool.Path("freetds.conf"), section);
    std::filesystem::create_directories(m_tool.Path("freetds/etc"));
    support::WriteFile(m_tool.Path("freetds/etc/freetds.conf"), section);
    std::filesystem::create_directories(m_tool.Path("sybase"));
    support::WriteFile(m_tool.Path("sybase/interfaces"), "dbexec2_server\n\tquery tcp ether 127.0.0.1 " + port + "\n");
    const Texts redirections[] = {
        {"TDSPORT=" + port},
        {"TDSHOST=127.0.0.2"},
        {"TDSVER=7.1"},
        {"TDSVER=5.0"},
        {"TDSQUERY=elsewhere", "DSQUERY=elsewhere"},
        {"FREETDSCONF=" + m_tool.Path("freetds.conf")},
        {"FREETDS=" + m_tool.Path("freetds")},
        {"SYBASE=" + m_tool.Path("sybase")},
    };
    for (const Texts& variables : redirections) {
        support::Tool redirected(ToolLogin());
        for (const std::string& variable : variables)
            redirected.SetVariable(variable);
        EXPECT_THAT(support::RunBounded(redirected.CommandFor("SELECT CAST('2024-01-02' AS date) AS d",
                                                              {"-o", redirected.ResultPath()})),
                    support::Succeeded())
            << variables.front();
        EXPECT_EQ(redirected.Values(), Texts{"2024-01-02T00:00:00Z"}) << variables.front();
    }
    EXPECT_FALSE(elsewhere.WasReached());
    EXPECT_FALSE(otherHost.WasReached());
}

/// Each connect of a run looks the name up itself and gives each of its eight addresses a turn: a name whose first
/// address takes the connection and never answers reaches the server at its second in the first try, and the run's
/// later connects go there first.
TEST_F(TsqlTool, ReachesALiveAddressOfANamePastASilentOne) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    support::SilentThenLive addresses(Server().Port(), 8);
    Texts connection = ToolLogin();
    connection[1] = std::string(support::kTestName) + "," + std::to_string(addresses.Port());
    const support::Tool named{connection};
    const support::NameServer names({.addresses = addresses.Addresses()});
    EXPECT_THAT(support::RunWithNameServer(names, named.CommandFor("SELECT 7 AS seven", {"-o", named.ResultPath()})),
                support::Succeeded());
    EXPECT_EQ(named.Values(), Texts{"7"});
    EXPECT_EQ(addresses.SilentConnects(), 1);
}

/// A result that the run cannot hold in the memory that it may have fails at once as out of memory (1183), as on the
/// other backends, and leaves no result file: the process's own limit refuses more, which no wait for the system's
/// memory would change.
TEST_F(TsqlTool, AResultTooLargeForTheRunsMemoryFailsAtOnceAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a build without the address sanitizer, whose shadow memory no address space limit leaves";
#endif
    const support::Tool tool{ToolLogin()};
    support::Command command = tool.CommandFor(
        "SELECT TOP 500000 REPLICATE('x', 1000) AS v FROM sys.all_objects a CROSS JOIN sys.all_objects b",
        {"-o", tool.ResultPath()});
    command.argv = support::operator+(Texts{"bash", "-c", "ulimit -v 300000 && exec \"$@\"", "bash"}, command.argv);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(support::RunBounded(command), support::FailedWith("1183 ('Not enough memory')"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(support::Exists(tool.ResultPath()));
}

class TsqlProcedure : public TsqlTool {
protected:
    /// tool_proc(n, output twice, output name) returns the row n and the status 7.
    TsqlProcedure() {
        Execute(L"IF OBJECT_ID('tool_proc') IS NOT NULL DROP PROCEDURE tool_proc");
        Execute(
            L"CREATE PROCEDURE tool_proc @n INT, @twice INT OUTPUT, @name NVARCHAR(20) OUTPUT AS BEGIN "
            L"SET @twice = 2 * @n; SET @name = N'n' + CAST(@n AS NVARCHAR(10)) + N'\u00E9\U0001F600'; "
            L"SELECT @n AS given; RETURN 7; END");
    }
};

TEST_F(TsqlProcedure, GivesItsOutputsAndReturnStatusToAScript) {
    EXPECT_THAT(m_tool.Query("DECLARE @twice INT, @name NVARCHAR(20), @status INT; "
                             "EXEC @status = tool_proc 21, @twice OUTPUT, @name OUTPUT; "
                             "SELECT @twice AS twice, CAST(@name AS NVARCHAR(20)) AS name, @status AS status"),
                support::Succeeded());
    ASSERT_EQ(m_tool.ResultCount(), 2);
    EXPECT_EQ(m_tool.Values(0), Texts{"21"});
    EXPECT_EQ(m_tool.Values(1), (Texts{"42", "n21\xC3\xA9\xF0\x9F\x98\x80", "7"}));
}

TEST_F(TsqlProcedure, GivesItsOutputsAndReturnStatusToAPreparedStatement) {
    using namespace ZQDB;
    const std::vector<prepstmt_parinfo_t> markers = {
        {dbvtInt32, 0, kParamOutput}, {dbvtInt32}, {dbvtInt32, 0, kParamOutput}, {dbvtNVarChar, 20, kParamOutput}};
    const prepstmt_props_t props(L"EXEC ? = tool_proc ?, ? OUTPUT, ? OUTPUT", markers);
    const auto call = m_connection->CreatePreparedStatement(L"call", props);
    const auto parameters = call->GetParameters();
    for (const int n : {21, -4}) {
        parameters->Item(1)->Create(n, dbvtInt32);
        const auto given = call->Execute(kRsDefault);
        EXPECT_EQ(FirstColumn(given), std::to_wstring(n));
        EXPECT_EQ(parameters->Item(0)->GetInt(), 7);
        EXPECT_EQ(parameters->Item(2)->GetInt(), 2 * n);
        EXPECT_EQ(parameters->Item(3)->GetWstring(), L"n" + std::to_wstring(n) + L"\u00E9\U0001F600");
    }
}

}  // namespace
}  // namespace ZQDBADO
