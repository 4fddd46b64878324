#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>

#include "server/db/ado/errors.h"
#include "std/conv/conv.h"
#include "tests/server/db/ado/fixture.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/network.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using support::TdsPeer;
using testing::HasSubstr;
using testing::Not;

class AdoErrors : public AdoBackend {};

long Logins(const TdsPeer& peer) {
    return std::ranges::count_if(
        peer.LogLines(), [](const std::string& line) { return line.find(R"("kind": "login")") != std::string::npos; });
}

TEST_F(AdoErrors, TurnsServerErrorsIntoTheirCodes) {
    struct Case {
        int native;
        int code;
        size_t reports;
    };
    const Case cases[] = {{1205, ERR_CONFLICT_VICTIM, 0},   {3960, ERR_CONFLICT_VICTIM, 0},
                          {8645, ERR_SERVER_NO_MEMORY, 0},  {3271, ERR_IO, 1},
                          {50000, ERR_GENERIC, 1},          {916, ERR_NO_ACCESS, 1},
                          {10054, ERR_CONNECTION_BROKEN, 1}};
    std::string rules = "[";
    for (const Case& c : cases)
        rules +=
            (rules.size() > 1 ? ", " : "") + Rule("^RAISE " + std::to_string(c.native) + "$", ErrorReply(c.native));
    const TdsPeer peer({.rules = rules + "]"});
    const InnerPtr connection = ConnectTo(peer);
    for (const Case& c : cases) {
        const support::ReportCapture reports;
        const ZQERR::ErrorPtr error =
            support::ErrorOf([&] { connection->ExecuteQuery(L"RAISE " + std::to_wstring(c.native), dbic_rs_no); });
        ASSERT_TRUE(error) << c.native;
        EXPECT_EQ(error->GetId(), c.code) << c.native;
        if (c.code == ERR_GENERIC || c.code == ERR_NO_ACCESS) {
            EXPECT_THAT(error->GetMsg(),
                        HasSubstr(std::to_wstring(c.native) + L" 'failed{42000};' LastStatement='RAISE"));
        }
        EXPECT_EQ(reports.From(L"ZQDBADO").size(), c.reports) << c.native;
    }
}

TEST_F(AdoErrors, FlagsCorruptionAndRepairsItOnTheNextCheck) {
    const TdsPeer peer(
        {.rules = Rules({Rule("^SELECT broken$", ErrorReply(823, 24, "I/O error")), Rule("^EXEC qgsrv_fixdb$", "[]"),
                         Rule("^DBCC CHECKDB WITH NO_INFOMSGS$", "[]")})});
    const InnerPtr connection = ConnectTo(peer);
    const support::ReportCapture reports;
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->ExecuteQuery(L"SELECT broken", kAllResults); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ERR_DB_CORRUPT);
    EXPECT_EQ(error->GetSubcode(), 823);
    EXPECT_EQ(ZQSRV::LoadServerFlag(L"ZQDBADO_DbCorrupt", 0), 1);
    ASSERT_EQ(reports.From(L"ZQDBADO").size(), 1u);
    EXPECT_EQ(reports.From(L"ZQDBADO")[0].severity, ZQSTD::SeverityCritical);

    m_factory->CheckDB();
    EXPECT_EQ(ZQSRV::LoadServerFlag(L"ZQDBADO_DbCorrupt", 0), 0);
    std::vector<std::string> batches = peer.Batches();
    std::erase(batches, "SELECT @@TRANCOUNT");
    EXPECT_EQ(std::vector<std::string>(batches.end() - 2, batches.end()),
              (std::vector<std::string>{"EXEC qgsrv_fixdb", "DBCC CHECKDB WITH NO_INFOMSGS"}));
    const size_t count = peer.Batches().size();
    m_factory->CheckDB();
    EXPECT_EQ(peer.Batches().size(), count);
}

TEST_F(AdoErrors, AFlagThatCannotBeWrittenLeavesTheCorruptionError) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT broken$", ErrorReply(824, 24, "I/O error"))})});
    const InnerPtr connection = ConnectTo(peer);
    // A file where the flags' folder belongs: no flag can be written.
    support::WriteFile(m_profile.Path("TalvorenLab"), "in the way");
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->ExecuteQuery(L"SELECT broken", kAllResults); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ERR_DB_CORRUPT);
    EXPECT_EQ(error->GetSubcode(), 824);
    std::remove(m_profile.Path("TalvorenLab").c_str());
    EXPECT_EQ(ZQSRV::LoadServerFlag(L"ZQDBADO_DbCorrupt", 0), 0) << "the flag was written after all";
}

TEST_F(AdoErrors, RefusesABadLoginOnceAndReportsUnreachableServers) {
    const TdsPeer refusing(
        {.extra = R"("login": {"error": {"number": 18456, "class": 14, "text": "Login failed for user 'tester'."}})"});
    const ZQERR::ErrorPtr refused = support::ErrorOf([&] { CreateFactory(refusing.ConnectionData()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetId(), ERR_NO_ACCESS);
    EXPECT_THAT(refused->GetMsg(), HasSubstr(L"Login failed for user 'tester'."));
    // The client library's own record of the failed login adds nothing to the server's.
    EXPECT_THAT(refused->GetMsg(), Not(HasSubstr(L"08001")));
    EXPECT_EQ(Logins(refusing), 1);

    // SQL Server refuses a database as 4060, then the login as 18456: not a statement's error, and not retried.
    const TdsPeer database({.extra = R"("login": {"errors": [
        {"number": 4060, "class": 11, "text": "Cannot open database \"nodb\" requested by the login."},
        {"number": 18456, "class": 14, "text": "Login failed for user 'tester'."}]})"});
    const ZQERR::ErrorPtr noDatabase = support::ErrorOf([&] { CreateFactory(database.ConnectionData()); });
    ASSERT_TRUE(noDatabase);
    EXPECT_EQ(noDatabase->GetId(), ERR_NO_ACCESS);
    EXPECT_EQ(noDatabase->GetSubcode(), 4060);
    EXPECT_THAT(noDatabase->GetMsg(), HasSubstr(L"4060 'Cannot open database"));
    EXPECT_EQ(Logins(database), 1);

    const ZQPAR::ParamsPtr closed = refusing.ConnectionData();
    closed->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"127.0.0.1," + std::to_wstring(support::FreePort())));
    EXPECT_ERROR(ERR_CANNOT_CONNECT, CreateFactory(closed));
}

TEST_F(AdoErrors, ASilentListenerCannotBeConnected) {
    const TdsPeer silent({.extra = R"("silent": true)"});
    platform::ado::Connection connection;
    connection.SetConnectionTimeout(1);
    try {
        connection.Open(L"Provider=SQLOLEDB.1;Data Source=" + ZQSTD::Utf8ToWide(silent.Address()) + L";User ID=a",
                        IsFinalLoginFailure);
        FAIL() << "connected";
    } catch (const platform::ado::ComError& error) {
        EXPECT_EQ(ConvertComError(error, nullptr, __FILE__, __LINE__, L"", nullptr)->GetId(), ERR_CANNOT_CONNECT);
    }
}

/// FreeTDS's login time-out counts each wait for an answer afresh: a peer that answers a byte at a time would hold the
/// login for as long as it likes. The login is given up at its time-out.
TEST_F(AdoErrors, ALoginThatTheLibraryDoesNotEndIsGivenUpAtItsTimeOut) {
    // The header of a PRELOGIN answer that promises more bytes than ever come.
    std::optional<support::DrippingPeer> dripping(std::in_place, std::string("\x04\x01\xFF\xFF\x00\x00\x01\x00", 8),
                                                  100);
    const std::wstring address = L"127.0.0.1," + std::to_wstring(dripping->Port());
    const auto start = std::chrono::steady_clock::now();
    auto attempt = std::async(std::launch::async, [&]() -> ZQERR::ErrorPtr {
        platform::ado::Connection connection;
        connection.SetConnectionTimeout(1);
        try {
            connection.Open(L"Provider=SQLOLEDB.1;Data Source=" + address + L";User ID=a", IsFinalLoginFailure);
        } catch (const platform::ado::ComError& error) {
            return ConvertComError(error, nullptr, __FILE__, __LINE__, L"", nullptr);
        }
        return nullptr;
    });
    if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        dripping.reset();
        FAIL() << "the login outlived its time-out";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const ZQERR::ErrorPtr error = attempt.get();
    ASSERT_TRUE(error) << "connected";
    EXPECT_EQ(error->GetId(), ERR_CANNOT_CONNECT);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"The server has not completed the login within 1 s"));
}

/// FreeTDS's own look-up of a name waits for as long as the resolver's settings say, for each server and attempt
/// afresh: the login's time-out holds from the look-up on, and a failover partner would be tried next.
TEST_F(AdoErrors, ALoginWhoseNameTheResolverDoesNotAnswerEndsAtItsTimeOut) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    enum Outcome { kInTime = 0, kConnected = 1, kLate = 2, kOtherError = 3 };
    const support::SilentNameServer names;
    for (const support::ResolverSettings& settings : support::kResolverSettings) {
        support::Child child([&] {
            support::UseInThisChild(names, settings);
            const auto start = std::chrono::steady_clock::now();
            platform::ado::Connection connection;
            connection.SetConnectionTimeout(1);
            try {
                connection.Open(L"Provider=SQLOLEDB.1;Data Source=db.example.com,1433;User ID=a", IsFinalLoginFailure);
                return kConnected;
            } catch (const platform::ado::ComError& error) {
                if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1'800))
                    return kLate;
                const bool told =
                    error.Error() == platform::ado::kFail && !error.Records().empty() &&
                    error.Records()[0].description == L"The name 'db.example.com' has not been looked up within 1 s";
                return told ? kInTime : kOtherError;
            }
        });
        // A look-up that the library waits for would hold the Child for minutes.
        ASSERT_TRUE(support::WaitUntil([&] { return !child.IsRunning(); }, 5'000))
            << "still looking up with " << settings;
        EXPECT_EQ(child.Wait(), kInTime) << settings;
    }
}

/// A resolver that gives up within its own time-outs is asked once: FreeTDS, asked again, would wait as long again.
TEST_F(AdoErrors, ALoginWhoseResolverGivesUpAsksItOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    EXPECT_EQ(support::QuestionsWhenTheResolverGivesUp([] {
                  platform::ado::Connection connection;
                  connection.SetConnectionTimeout(15);
                  try {
                      connection.Open(L"Provider=SQLOLEDB.1;Data Source=db.example.com,1433;User ID=a",
                                      IsFinalLoginFailure);
                  } catch (const platform::ado::ComError& error) {
                      return error.Error() == platform::ado::kFail && !error.Records().empty() &&
                             error.Records()[0].description ==
                                 L"The name 'db.example.com' could not be looked up: Temporary failure in name "
                                 L"resolution";
                  }
                  return false;
              }),
              support::kQuestionsOfOneLookUp);
}

/// The login of a name gives each address its turn within the time-out, handed to FreeTDS one at a time: the name
/// server answers once, late, and then falls silent, so a look-up by FreeTDS, given the name, would hold the login
/// past its time-out. A first address that takes the connection and never answers leaves the live second its turn.
TEST_F(AdoErrors, ANameWhoseFirstAddressIsSilentConnectsToItsSecondInTheFirstTry) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const TdsPeer peer;
    const auto connect = [](int port) {
        platform::ado::Connection connection;
        // The name server's answer takes 2 s of it.
        connection.SetConnectionTimeout(5);
        connection.Open(L"Provider=SQLOLEDB.1;Data Source=db.example.com," + std::to_wstring(port) + L";User ID=a",
                        IsFinalLoginFailure);
    };
    support::ExpectEachToReachTheLiveSecondAddress(peer.Port(), 2'000, 0, connect);
}

/// A login over addresses that all take the connection and never answer still ends by its time-out, though each
/// has its turn and the name server falls silent after its one answer; a name that the name server says does not
/// exist fails at once in the resolver's words, after one look-up.
TEST_F(AdoErrors, ALoginOverOnlySilentAddressesOrAnUnknownNameEndsInTime) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const support::SilentListeners two(2);
    const support::SilentListeners eight(8);
    const struct {
        const char* what;
        support::NameAnswers answers;
        int port;
        const wchar_t* told;
    } cases[] = {
        {"two silent",
         {.addresses = two.Addresses(), .once = true},
         two.Port(),
         L"The server has not completed the login within 2 s"},
        {"eight silent",
         {.addresses = eight.Addresses(), .once = true},
         eight.Port(),
         L"The server has not completed the login within 2 s"},
        {"no such name",
         {.addresses = {}, .noSuchName = true, .delayMs = 500},
         two.Port(),
         L"The name 'db.example.com' could not be looked up: Name or service not known"},
    };
    for (const auto& [what, answers, port, told] : cases) {
        const support::NameServer names(answers);
        support::Child child([&, port = port, told = told] {
            names.UseInThisProcess("");
            platform::ado::Connection connection;
            connection.SetConnectionTimeout(2);
            try {
                connection.Open(
                    L"Provider=SQLOLEDB.1;Data Source=db.example.com," + std::to_wstring(port) + L";User ID=a",
                    IsFinalLoginFailure);
                return 1;
            } catch (const platform::ado::ComError& error) {
                return error.Error() == platform::ado::kFail && !error.Records().empty() &&
                               error.Records()[0].description == told
                           ? 0
                           : 2;
            }
        });
        // A look-up that the library waits for would hold the Child for minutes.
        ASSERT_TRUE(support::WaitUntil([&] { return !child.IsRunning(); }, 3'000)) << what << ": late";
        EXPECT_EQ(child.Wait(), 0) << what;
        EXPECT_EQ(names.QuestionsFor(support::kTestName), support::kQuestionsOfOneLookUp) << what;
    }
}

TEST_F(AdoErrors, AStatementThatOutlastsItsTimeOutIsCancelledAndTheSessionServesOn) {
    // The peer answers the attention only after its sleep, and the session waits one more time-out for that answer:
    // a second of margin on either side keeps a loaded machine from turning the time-out into a lost session.
    const TdsPeer peer({.rules = Rules({Rule("^SLOW$", R"([{"sleep": 3}, {"done": {}}])"),
                                        Rule("^SELECT [01]$", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                   "rows": [[1]]}])")})});
    platform::ado::Connection connection;
    connection.SetCommandTimeout(2);
    connection.Open(L"Provider=SQLOLEDB.1;Data Source=" + ZQSTD::Utf8ToWide(peer.Address()) + L";User ID=a",
                    IsFinalLoginFailure);
    try {
        connection.Execute(L"SLOW");
        FAIL() << "no time-out";
    } catch (const platform::ado::ComError& error) {
        EXPECT_EQ(error.Error(), platform::ado::kQueryTimeout);
        bool broken = true;
        const ZQERR::ErrorPtr converted = ConvertComError(error, &connection, __FILE__, __LINE__, L"SLOW", &broken);
        EXPECT_EQ(converted->GetId(), ERR_GENERIC);
        EXPECT_THAT(converted->GetMsg(), HasSubstr(L"Query timeout expired"));
        EXPECT_FALSE(broken);
    }
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(connection.Run(L"SELECT 1").at(0).rows.size(), 1u);
    const std::vector<std::string> lines = peer.LogLines();
    EXPECT_EQ(std::ranges::count_if(
                  lines, [](const std::string& line) { return line.find("attention") != std::string::npos; }),
              1);
}

TEST_F(AdoErrors, ACutSocketBreaksTheConnection) {
    const TdsPeer peer({.rules = Rules({Rule("^SELECT cut$", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                   "rows": [[1]]}, {"cut": true}])")})});
    const InnerPtr connection = ConnectTo(peer);
    EXPECT_TRUE(connection->CheckConnection(false));
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, connection->ExecuteQuery(L"SELECT cut", kAllResults));
    EXPECT_FALSE(connection->CheckConnection(false));
    const support::TraceCapture trace(1);
    EXPECT_FALSE(connection->CheckConnection(true));
    EXPECT_TRUE(trace.Contains("Connection is dead (SessionId=")) << trace.Text();
}

TEST_F(AdoErrors, RerunsADeadlockOnlyWhenNothingWasDoneOrOpen) {
    const TdsPeer peer({.rules = Rules({
                            Rule("^DEADLOCK$", ErrorReply(1205, 13)),
                            Rule("^INSERT t; DEADLOCK$", R"([{"done": {}}, {"error": {"number": 1205, "class": 13,
                                                           "text": "victim"}}])"),
                        })});
    const InnerPtr connection = ConnectTo(peer);
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, connection->ExecuteQuery(L"DEADLOCK", dbic_rs_no));
    EXPECT_TRUE(connection->IsRerunSafe());
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, connection->ExecuteQuery(L"INSERT t; DEADLOCK", dbic_rs_no));
    EXPECT_FALSE(connection->IsRerunSafe());
    connection->TransBegin();
    EXPECT_ERROR(ERR_CONFLICT_VICTIM, connection->ExecuteQuery(L"DEADLOCK", dbic_rs_no));
    EXPECT_FALSE(connection->IsRerunSafe());
}

TEST_F(AdoErrors, LetsATransactionSpanTextsAndRefusesOneStillOpenAtTheirEnd) {
    const TdsPeer peer({.rules = Rules({Rule("^INSERT t$", "[]")})});
    const InnerPtr connection = ConnectTo(peer);
    connection->ExecuteQuery(L"BEGIN TRAN", dbic_rs_no);
    connection->ExecuteQuery(L"INSERT t", dbic_rs_no);
    EXPECT_ERROR(ERR_NOT_IN_TRANSACTION, connection->RefuseOpenTransaction());
    EXPECT_EQ(peer.Batches().back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
    connection->RefuseOpenTransaction();
    // Inside the layer's own transaction a text may begin one of its own.
    connection->TransBegin();
    connection->ExecuteQuery(L"BEGIN TRAN", dbic_rs_no);
    connection->RefuseOpenTransaction();
    connection->TransEnd(false);
}

TEST_F(AdoErrors, ARollbackThatTheServerRefusesFailsAndBreaksTheConnection) {
    const TdsPeer peer({.rules = Rules({Rule("^INSERT t$", "[]"),
                                        Rule("^IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION$",
                                             R"([{"error": {"number": 9002, "class": 17, "text": "log full"}}])")})});
    const InnerPtr connection = ConnectTo(peer);
    connection->ExecuteQuery(L"BEGIN TRAN", dbic_rs_no);
    connection->ExecuteQuery(L"INSERT t", dbic_rs_no);
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->RefuseOpenTransaction(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ERR_NOT_IN_TRANSACTION);
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"could not be rolled back: "));
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"log full"));
    // A reader would otherwise take the work for pending.
    EXPECT_THAT(error->GetMsg(), HasSubstr(L"; the session is closed, and the server rolls back its work with it"));
    EXPECT_FALSE(connection->CheckConnection(false));
}

TEST_F(AdoErrors, TellsTheQuestionsOwnErrorAndTheRollbacksWhenBothFail) {
    // As for a login that may not run what @@TRANCOUNT stands for, which the rollback's text asks as well.
    const TdsPeer peer(
        {.rules = Rules(
             {Rule("^SELECT 1$", "[]"), Rule("^SELECT @@TRANCOUNT$", ErrorReply(229, 14, "denied to the question")),
              Rule("^IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION$", ErrorReply(229, 14, "denied to the rollback"))})});
    const InnerPtr connection = ConnectTo(peer);
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->ExecuteQuery(L"SELECT 1", kRsDefault); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetId(), ERR_NOT_IN_TRANSACTION);
    const std::wstring message = error->GetMsg();
    EXPECT_THAT(message,
                HasSubstr(L"could not be learned: SELECT @@TRANCOUNT failed: Generic db error: \"229 'denied to "
                          L"the question"));
    EXPECT_THAT(message, HasSubstr(L"so the session counts as in a transaction, and that transaction could not be "
                                   L"rolled back: Generic db error: \"229 'denied to the rollback"));
    EXPECT_THAT(message, HasSubstr(L"; the session is closed, and the server rolls back its work with it"));
    EXPECT_THAT(message, Not(HasSubstr(L"PARSEONLY")));
    EXPECT_FALSE(connection->CheckConnection(false));
}

TEST_F(AdoErrors, ATextAfterWhichTheTransactionStateIsUnknownFails) {
    const struct {
        const char* answer;
        int code;
        const wchar_t* message;
    } cases[] = {
        // As under SET PARSEONLY, NOEXEC, FMTONLY or SHOWPLAN_...
        {R"([{"done": {}}])", ERR_NOT_IN_TRANSACTION, L"The transaction state could not be learned"},
        {R"([{"cut": true}])", ERR_CONNECTION_BROKEN, L"the session was lost before it told"},
        // The question's own failure is told rather than a setting guessed at.
        {R"([{"error": {"number": 8645, "class": 17, "text": "waiting for memory"}}])", ERR_NOT_IN_TRANSACTION,
         L"SELECT @@TRANCOUNT failed: "},
    };
    for (const auto& [answer, code, message] : cases) {
        const TdsPeer peer({.rules = Rules({Rule("^SELECT @@TRANCOUNT$", answer), Rule("^SELECT 1$", "[]")})});
        const InnerPtr connection = ConnectTo(peer);
        const ZQERR::ErrorPtr error = support::ErrorOf([&] { connection->ExecuteQuery(L"SELECT 1", kRsDefault); });
        ASSERT_TRUE(error) << answer;
        EXPECT_EQ(error->GetId(), code) << answer;
        EXPECT_THAT(error->GetMsg(), HasSubstr(message)) << answer;
        // Neither session is lent again: under a setting that suppresses results the rollback may be only parsed.
        EXPECT_FALSE(connection->CheckConnection(false)) << answer;
    }
}

}  // namespace
}  // namespace ZQDBADO
