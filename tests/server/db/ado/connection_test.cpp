/*
 * Drives the ADO backend from connection parameters to server replies: the parameters become a
 * connection string, a factory made from them opens sessions, and the sessions run batches against
 * a TdsPeer that answers from scripted rules. What reached the server is read back from the peer's
 * log of logins and batches, and what the backend told its operators from captured traces and
 * reports. Server flags, environment variables and the product mode steer the backend from outside
 * its parameters, so a test sets them before the call that is to see them.
 */
#include <algorithm>
#include <chrono>

#include "server/db/ado/conninfo.h"
#include "std/base/scope_exit.h"
#include "std/conf/product_mode.h"
#include "std/conv/conv.h"
#include "tests/server/db/ado/fixture.h"
#include "tests/support/network.h"
#include "tests/support/protected_data.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using support::TdsPeer;
using testing::HasSubstr;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AdoConnection : public AdoBackend {};

// Writes a peer's reply of one row with one int4 column: OneInt("a", 2) ends in "rows": [[2]]. The
// name goes into the JSON unescaped, so it must hold no quote or backslash.
std::string OneInt(const std::string& name, int value) {
    return R"([{"columns": [{"name": ")" + name + R"(", "type": "int4"}], "rows": [[)" + std::to_string(value) + "]]}]";
}

TEST_F(AdoConnection, BuildsTheConnectionStringWithQuotesAndTheFailoverPartner) {
    // The empty database name turns into master. The password p;w"d has to be quoted, with its
    // inner quote doubled, or its semicolon would end the value early.
    const ZQPAR::ParamsPtr data = ZQPAR::MakeParams({{ZQDBCON_HOST, L"db,1500"},
                                                     {ZQDBCON_DB, L""},
                                                     {ZQDBCON_LOGIN2, L"sa"},
                                                     {ZQDBCON_PASSWORD, L"p;w\"d"},
                                                     {ZQDBCON_FAILOVERPARTNER, L"mirror"}});
    const std::wstring text(ZQDB::GenerateConnectionString(data).c_str());
    EXPECT_THAT(text, testing::StartsWith(L"Provider=SQLOLEDB.1;Initial Catalog=master;Persist Security Info=False;"
                                          L"User ID=sa;Password=\"p;w\"\"d\";Data Source=db,1500;"
                                          L"Failover Partner=mirror;Application Name="));
    // The description stops before the password key, whether that is Password or PWD. Whatever
    // follows is dropped with it, here the data source and the failover partner.
    EXPECT_EQ(DescribeConnectionString(text),
              L"Provider=SQLOLEDB.1;Initial Catalog=master;Persist Security Info=False;"
              L"User ID=sa;");
    EXPECT_EQ(DescribeConnectionString(L"Provider=SQLOLEDB;Server=x;UID=u;PWD=secret;"),
              L"Provider=SQLOLEDB;Server=x;UID=u;");
    // Without a login the string asks for integrated security. The space in the database name is
    // enough to have the value quoted.
    const ZQPAR::ParamsPtr integrated = ZQPAR::MakeParams({{ZQDBCON_HOST, L"db"}, {ZQDBCON_DB, L"x y"}});
    EXPECT_THAT(std::wstring(ZQDB::GenerateConnectionString(integrated).c_str()),
                HasSubstr(L"Initial Catalog=\"x y\";Integrated Security=SSPI;Persist Security Info=False;"));
}

TEST_F(AdoConnection, FallsBackFromAMissingProvider) {
    // Nothing is meant to listen on this port, so a provider that is installed still fails to
    // connect. That separates a missing provider, which is passed over, from a server that is
    // down, which is no reason to change provider.
    const std::wstring closed = L"127.0.0.1," + std::to_wstring(support::FreePort());
    const ZQPAR::ParamsPtr data = ZQPAR::MakeParams({{ZQDBCON_HOST, closed.c_str()}, {ZQDBCON_DB, L"d"}});
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseMSOLEDBSQL", 1);
    ZQSRV::OpenServerFlags(L"ZQDBADO_ProviderName")->SaveFlag(L"ZQDBADO_ProviderName", L"NOSUCHPROVIDER");
    // The configured provider is missing; the current one is tried next and kept though the server is down.
    EXPECT_THAT(std::wstring(ZQDB::GenerateConnectionString(data).c_str()),
                testing::StartsWith(L"Provider=MSOLEDBSQL;Use FMTONLY=true;Initial Catalog=d;"));
    // A configured provider that exists is used exactly as written, with its version suffix.
    ZQSRV::OpenServerFlags(L"ZQDBADO_ProviderName")->SaveFlag(L"ZQDBADO_ProviderName", L"MSOLEDBSQL.1");
    EXPECT_THAT(std::wstring(ZQDB::GenerateConnectionString(data).c_str()),
                testing::StartsWith(L"Provider=MSOLEDBSQL.1;Use FMTONLY=true;"));
    // ZQDBADO_ProviderName still holds MSOLEDBSQL.1 here, yet the old provider comes back: with
    // this flag at 0 the configured name has no effect.
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseMSOLEDBSQL", 0);
    EXPECT_THAT(std::wstring(ZQDB::GenerateConnectionString(data).c_str()),
                testing::StartsWith(L"Provider=SQLOLEDB.1;"));
}

TEST_F(AdoConnection, ConnectsWithAStoredConnectionStringAndNeverTracesIt) {
    const TdsPeer peer;
    // The quoted semicolon in the password shows whether the stored string is parsed by its
    // quoting rules: a plain split at semicolons would log in with st0red alone.
    const std::wstring stored = L"Provider=MSOLEDBSQL;Server=" + ZQSTD::Utf8ToWide(peer.Address()) +
                                L";Database=stored_db;UID=stored_user;PWD=\"st0red;pw\";App=stored_app";
    const support::ProtectedStore store(support::ProtectedStore::Way::Containers);
    const std::string blob = store.ProtectPassword(stored);
    // The same string is given once as plain text and once as a protected binary value; both must
    // lead to the same login.
    const ZQPAR::ValuePtr forms[] = {ZQPAR::MakeStringValue(stored.c_str()),
                                     ZQPAR::MakeValue(ZQPAR::CreateBinaryValue, {blob.data(), blob.size()})};
    for (const ZQPAR::ValuePtr& form : forms) {
        // The other keys are not read: the host would lead nowhere.
        const ZQPAR::ParamsPtr data =
            ZQPAR::MakeParams({{ZQDBCON_HOST, L"127.0.0.1,1"}, {L"ZQSRV_CONNECTION_STRING", form.Get()}});
        const support::TraceCapture trace;
        EXPECT_EQ(std::wstring(ZQDB::GenerateConnectionString(data).c_str()), stored);
        m_factory = CreateFactory(data);
        // The factory hands out only the part before PWD, so the app name behind the password is
        // missing there although the login below still carries it.
        EXPECT_EQ(m_factory->GetConnectionString(), stored.substr(0, stored.find(L"PWD")));
        EXPECT_FALSE(trace.Contains("st0red")) << trace.Text();
        EXPECT_FALSE(trace.Contains("stored_db")) << trace.Text();
        // One peer serves both forms, so a later match replaces an earlier one and the newest
        // login is the one checked.
        std::string login;
        for (const std::string& line : peer.LogLines())
            if (line.find(R"("kind": "login")") != std::string::npos)
                login = line;
        EXPECT_THAT(login, HasSubstr(R"("user": "stored_user", "password": "st0red;pw", "app": "stored_app")"));
        EXPECT_THAT(login, HasSubstr(R"("database": "stored_db")"));
        m_factory.Release();
    }
    // A value of the wrong type is an error even though a host is given as well: there is no
    // silent return to the other keys.
    const ZQPAR::ParamsPtr wrongType =
        ZQPAR::MakeParams({{ZQDBCON_HOST, L"db"}, {L"ZQSRV_CONNECTION_STRING", ZQPAR::MakeIntValue(1).Get()}});
    EXPECT_ERROR(ZQSTD::ErrBadParameter, ZQDB::GenerateConnectionString(wrongType));
}

TEST_F(AdoConnection, TracesAFailedTestConnectionAsACOMError) {
    const std::wstring closed = L"127.0.0.1," + std::to_wstring(support::FreePort());
    const ZQPAR::ParamsPtr data = ZQPAR::MakeParams({{ZQDBCON_HOST, closed.c_str()}, {ZQDBCON_DB, L"d"}});
    ZQSRV::SaveServerFlag(L"ZQDBADO_UseMSOLEDBSQL", 1);
    const support::TraceCapture trace(1);
    // The failed trial connection does not reach the caller, who still gets a usable string. The
    // trace is where the failure shows, with the COM code E_FAIL, 0x80004005, and the function
    // that met it.
    EXPECT_THAT(std::wstring(ZQDB::GenerateConnectionString(data).c_str()),
                testing::StartsWith(L"Provider=MSOLEDBSQL;Use FMTONLY=true;"));
    EXPECT_TRUE(trace.Contains("COM error 0x80004005 (wcode: 0) '")) << trace.Text();
    EXPECT_TRUE(trace.Contains("TryToCreateAdoConnection")) << trace.Text();
}

TEST_F(AdoConnection, FallsBackToTheFailoverPartnerWhenTheServerCannotBeReached) {
    const TdsPeer partner({.rules = Rules({Rule("^SELECT here$", OneInt("a", 2))})});
    const ZQPAR::ParamsPtr data = partner.ConnectionData();
    // The peer's own address moves from the host to the failover partner, and the host now points
    // to a closed port. A result of 2 can therefore only come from the partner.
    data->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"127.0.0.1," + std::to_wstring(support::FreePort())));
    data->ReplaceValue(ZQDBCON_FAILOVERPARTNER, ZQPAR::MakeStringValue(ZQSTD::Utf8ToWide(partner.Address()).c_str()));
    m_factory = CreateFactory(data);
    EXPECT_EQ(Connect(m_factory)->ExecuteQuery(L"SELECT here", kAllResults)->Fields()->Item(0)->GetInt(), 2);

    // A refused login is refused by the partner too: it is not tried there.
    const TdsPeer refusing({.extra = R"("login": {"error": {"number": 18456, "class": 14, "text": "no"}})"});
    const TdsPeer second;
    const ZQPAR::ParamsPtr refused = refusing.ConnectionData();
    refused->ReplaceValue(ZQDBCON_FAILOVERPARTNER, ZQPAR::MakeStringValue(ZQSTD::Utf8ToWide(second.Address()).c_str()));
    EXPECT_ERROR(ERR_NO_ACCESS, CreateFactory(refused));
    // An empty log means that not even a login was tried at the partner.
    EXPECT_TRUE(second.LogLines().empty());
}

TEST_F(AdoConnection, LearnsTheVersionEditionAndTimeOut) {
    // Each variant cell is a pair of its inner type and its value. The patterns are anchored and
    // escaped because they are regular expressions matched against the batch text.
    const TdsPeer peer(
        {.rules = Rules({
             Rule(R"(^SELECT SERVERPROPERTY\('EditionID'\);$)",
                  R"([{"columns": [{"name": "", "type": "variant"}], "rows": [[["int4", -1592396055]]]}])"),
             Rule(R"(^SELECT SERVERPROPERTY\('ProductVersion'\))",
                  R"([{"columns": [{"name": "", "type": "variant"}], "rows": [[["nvarchar", "15.2.4.1"]]]}])"),
             Rule(R"(^SELECT SERVERPROPERTY\('Edition'\)$)",
                  R"([{"columns": [{"name": "", "type": "variant"}], "rows": [[["nvarchar", "SQL Azure"]]]}])"),
         })});
    m_factory = CreateFactory(peer.ConnectionData());
    int32_t major = 0, minor = 0, flags = 0;
    m_factory->GetServerVersion(major, minor, flags);
    EXPECT_EQ(std::tie(major, minor, flags), std::make_tuple(15, 2, 3));
    ZQDB::limits_t limits;
    m_factory->GetDefaultLimits(limits);
    EXPECT_EQ(limits.m_nMaxOrdinalConnections, 200);
    EXPECT_EQ(limits.m_nMinOrdinalConnections, 3);
}

TEST_F(AdoConnection, WaitsForALoginAsLongAsTheConnectTimeOutSays) {
    // The factory's own first session logs in at once, every later one two seconds late.
    const TdsPeer peer({.extra = R"("login_delay": {"after": 1, "seconds": 2})"});
    ZQSRV::SaveServerFlag(L"ZQDBADO_ConnectTimeout", 1);
    m_factory = CreateFactory(peer.ConnectionData());
    {
        // Removes the variable for this block, so that the time-out of 1 second counts unstretched
        // even where the test run has set it.
        const support::ScopedEnv product("ZQVT_UNIT_TEST", std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_ERROR(ERR_CANNOT_CONNECT, Connect(m_factory));
        // The bound lies below the peer's delay of 2 seconds, so the error must come from the
        // time-out and not from the late login.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900)) << "not one second";
    }
    // Tests wait four times as long: 4 seconds.
    const support::ScopedEnv unitTest("ZQVT_UNIT_TEST", "1");
    // The same late login now succeeds, as 2 seconds of delay fit into the 4 seconds allowed.
    EXPECT_TRUE(Connect(m_factory));
}

TEST_F(AdoConnection, GivesItsLimitsUnlessTheProductModeLiftsThem) {
    struct Case {
        uint32_t mode;
        const char* unitTest;
        int32_t gui, longWorkers, ordinary, minimum;
    };
    // The unit test variable lowers only the ordinary maximum, from 200 to 50.
    // ZQSTD::GfhMode_FilesNoDbLimits sets all four values to 1, while ZQSTD::GfhMode_Files alone
    // changes nothing.
    const Case cases[] = {{ZQSTD::GfhMode_Default, nullptr, 20, 10, 200, 3},
                          {ZQSTD::GfhMode_Files, nullptr, 20, 10, 200, 3},
                          {ZQSTD::GfhMode_Default, "1", 20, 10, 50, 3},
                          {ZQSTD::GfhMode_FilesNoDbLimits, nullptr, 1, 1, 1, 1}};
    const TdsPeer peer;
    m_factory = CreateFactory(peer.ConnectionData());
    // The mode is not part of the factory, so it would outlast this test; the scope exit puts it
    // back however the test ends. One factory serves all cases because the mode is read at each
    // call for the limits.
    const uint32_t previous = ZQSTD_GetGfhMode();
    const ZQSTD::ScopeExit restore([&] { ZQSTD_SetGfhMode(previous); });
    for (const Case& c : cases) {
        ZQSTD_SetGfhMode(c.mode);
        const support::ScopedEnv unitTest("ZQVT_UNIT_TEST",
                                          c.unitTest ? std::optional<std::string>(c.unitTest) : std::nullopt);
        ZQDB::limits_t limits;
        // A marker value: GetDefaultLimits must leave a field that it does not fill as the caller
        // had it.
        limits.m_ulConIdleQuantum = 7;
        m_factory->GetDefaultLimits(limits);
        EXPECT_EQ(std::tie(limits.m_nMaxGuiConnections, limits.m_nMaxLongWorkers, limits.m_nMaxOrdinalConnections,
                           limits.m_nMinOrdinalConnections),
                  std::tie(c.gui, c.longWorkers, c.ordinary, c.minimum))
            << c.mode;
        EXPECT_EQ(limits.m_ulConIdleQuantum, 7u);
    }
}

TEST_F(AdoConnection, CountsACommandTwiceAndAQueryOnceTowardsItsWear) {
    const TdsPeer peer({.rules = Rules({Rule("^UPDATE t$", "[]"), Rule("^SELECT 1$", OneInt("a", 1))})});
    const InnerPtr connection = ConnectTo(peer);
    // Its session's id was read once already.
    for (int i = 0; i < 1999; ++i)
        connection->ExecuteQuery(L"UPDATE t", dbic_rs_no);
    // So far the count is 1 for the session's id plus 1999 × 2 for the commands, which makes 3999.
    // This query adds 1 and reaches 4000, which is still allowed; the next one goes over. Asking
    // IfTimeToRecreate adds nothing to the count.
    connection->ExecuteQuery(L"SELECT 1", kAllResults);
    EXPECT_FALSE(connection->IfTimeToRecreate()) << "the 4,000th use";
    connection->ExecuteQuery(L"SELECT 1", kAllResults);
    EXPECT_TRUE(connection->IfTimeToRecreate()) << "the 4,001st use";
}

TEST_F(AdoConnection, ReportsAFailedRepairAndTriesAgainNextTime) {
    const TdsPeer peer({.rules = Rules({Rule("^EXEC qgsrv_fixdb$", ErrorReply(2812, 16, "no such procedure"))})});
    m_factory = CreateFactory(peer.ConnectionData());
    // The flag tells CheckDB that a repair is due. It is set once, before the loop, so the second
    // attempt runs only if the first failure left it standing.
    ZQSRV::SaveServerFlag(L"ZQDBADO_DbCorrupt", 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A fresh capture for each attempt makes the first and last events those of this attempt.
        const support::ReportCapture reports;
        const ZQERR::ErrorPtr error = support::ErrorOf([&] { m_factory->CheckDB(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetSubcode(), 2812);
        const std::vector<support::ReportCapture::Event> events = reports.From(L"ZQDBADO");
        // At least two events are needed, or front and back would be the same one: the warning
        // comes before the repair, the error with the server's text after it.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().text, "The database is corrupt. Trying to fix the database...");
        EXPECT_EQ(events.front().severity, ZQSTD::SeverityWarning);
        EXPECT_THAT(events.back().text, testing::StartsWith("Failed to fix the the database !\n"));
        EXPECT_THAT(events.back().text, HasSubstr("no such procedure"));
        EXPECT_EQ(events.back().severity, ZQSTD::SeverityError);
        EXPECT_EQ(ZQSRV::LoadServerFlag(L"ZQDBADO_DbCorrupt", 0), 1);
    }
    std::vector<std::string> batches = peer.Batches();
    EXPECT_EQ(std::ranges::count(batches, "EXEC qgsrv_fixdb"), 2);
    // The consistency check is not run once the repair has failed.
    EXPECT_EQ(std::ranges::count(batches, "DBCC CHECKDB WITH NO_INFOMSGS"), 0);
}

TEST_F(AdoConnection, RunsCommandsTransactionsAndChecks) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT rows$", OneInt("a", 1)), Rule("^UPDATE t$", "[]")})});
    const InnerPtr connection = ConnectTo(peer);
    // With dbic_rs_no the caller gets no recordset, even though the server replies with a row.
    EXPECT_FALSE(connection->ExecuteQuery(L"SELECT rows", dbic_rs_no));
    connection->TransBegin();
    connection->ExecuteQuery(L"UPDATE t", dbic_rs_no);
    connection->TransEnd(true);
    connection->TransBegin();
    connection->TransEnd(false);
    EXPECT_TRUE(connection->CheckConnection(true));
    connection->KillSession(77);
    EXPECT_ERROR(ZQSTD::ErrBadUnicode,
                 connection->ExecuteQuery(std::wstring(L"SELECT ") + wchar_t(0xD800), dbic_rs_no));
    std::vector<std::string> batches = peer.Batches();
    // The transaction count queries are taken out so that the order of the remaining batches can
    // be compared exactly.
    std::erase(batches, "SELECT @@TRANCOUNT");
    // The text with a lone surrogate never reached the server.
    ASSERT_GE(batches.size(), 14u);
    // The deep check and KillSession account for these two batches.
    EXPECT_EQ(std::vector<std::string>(batches.end() - 2, batches.end()),
              (std::vector<std::string>{"SELECT @@SPID;", "KILL 77"}));
    // The 12 batches before them are the query, the committed transaction with its update, and the
    // empty one rolled back. XACT_ABORT is off while a transaction runs and on again afterwards.
    // The rollback asks for @@TRANCOUNT first, since SQL Server reports an error for a rollback
    // with no open transaction.
    const std::vector<std::string> tail(batches.end() - 14, batches.end() - 2);
    EXPECT_EQ(tail, (std::vector<std::string>{"SELECT rows", "SET XACT_ABORT OFF;", "BEGIN TRANSACTION", "UPDATE t",
                                              "SET XACT_ABORT ON;", "COMMIT TRANSACTION", "SET XACT_ABORT ON;",
                                              "SET XACT_ABORT OFF;", "BEGIN TRANSACTION", "SET XACT_ABORT ON;",
                                              "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", "SET XACT_ABORT ON;"}));
}

TEST_F(AdoConnection, ADeepCheckCallsASessionWithAnotherIdBroken) {
    const TdsPeer peer({.extra = R"("spid_drift": true)"});
    const InnerPtr connection = ConnectTo(peer);
    // The shallow check does not notice the changed session id; only the deep one compares it.
    EXPECT_TRUE(connection->CheckConnection(false));
    EXPECT_FALSE(connection->CheckConnection(true));
}

TEST_F(AdoConnection, ReadsAServerSideResultForwardOnly) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT many$", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                   "rows": [[1], [2], [3]]}])")})});
    const InnerPtr connection = ConnectTo(peer);
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(connection);
    ASSERT_TRUE(lowLevel);
    // 65,535 is the highest value accepted for the second argument; one more is refused with an
    // error instead of being cut down.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, lowLevel->CreateServerSideRs(L"SELECT many", 65'536));
    const RecordsetPtr records = lowLevel->CreateServerSideRs(L"SELECT many", 65'535);
    // The recordset already stands on its first row, so no move is needed before reading.
    EXPECT_EQ(records->Fields()->Item(0)->GetInt(), 1);
    records->MoveNext();
    EXPECT_EQ(records->Fields()->Item(0)->GetInt(), 2);
    // Rows can only be read onwards: asking for their number or stepping back raises an error,
    // each with its own code.
    EXPECT_ERROR(ZQSTD::ErrAssertionFailed, records->GetRecordCount());
    EXPECT_ERROR(ERR_GENERIC, records->MovePrevious());
    // The overload for narrow text exists in the interface, but this backend does not implement
    // it.
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, lowLevel->ExecuteQuery("SELECT many", kAllResults));
}

}  // namespace
}  // namespace ZQDBADO
