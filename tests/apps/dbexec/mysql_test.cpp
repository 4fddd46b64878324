#include <unistd.h>

#include <random>
#include <thread>

#include "tests/apps/dbexec/tool.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/cutting_proxy.h"
#include "tests/support/mariadb_server.h"

namespace support {
namespace {

using namespace std::literals;

Texts MariaDbConnection(const MariaDbServer& server) {
    return {"-s", server.Address(),        "-t", "MYSQL", "-d", MariaDbServer::kDatabase, "-u", MariaDbServer::kUser,
            "-p", MariaDbServer::kPassword};
}

TEST(ToolAgainstMariaDb, FailsWithOneLineWhenTheServerDiesInMidQuery) {
    MariaDbServer own;
    const Tool tool{MariaDbConnection(own)};
    std::thread killer([&] {
        WaitUntil([&] {
            return own.Sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'") ==
                   "1";
        });
        own.Stop();
    });
    // Bounded, so that a hang fails the test instead of stopping it.
    Command command = tool.CommandFor("SELECT 1 GO SELECT SLEEP(60), 2", {"-o", tool.ResultPath()});
    command.argv = Texts{"timeout", "-s", "KILL", "100"} + command.argv;
    const RunResult result = support::Run(command);
    killer.join();
    EXPECT_THAT(result, FailedWith(""));
    EXPECT_EQ(tool.Values(0), Texts{"1"});
    EXPECT_FALSE(Exists(tool.ResultPath(1)));
}

TEST(ToolAgainstMariaDb, RunsNothingOfAScriptOfJunk) {
    MariaDbServer& server = MariaDbServer::Shared();
    const Tool tool{MariaDbConnection(server)};
    std::mt19937 random;
    std::string junk(1 << 16, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    EXPECT_THAT(tool.Execute("CREATE TABLE junk (n int) GO " + junk), FailedWith("has text after a NUL byte"));
    std::replace(junk.begin(), junk.end(), '\0', '\x80');
    EXPECT_THAT(tool.Execute("CREATE TABLE junk (n int) GO " + junk), FailedWith("is not valid UTF-8 text"));
    EXPECT_THAT(tool.Execute("\x01\x7F\xC2\x80 GO \x1B[2J"), FailedWith("syntax"));
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'junk'"), "0");
}

TEST(ToolAgainstMariaDb, FailsAndRollsBackATransactionThatTheScriptLeavesOpen) {
    MariaDbServer& server = MariaDbServer::Shared();
    server.Sql("CREATE TABLE left_open (n int) ENGINE=InnoDB");
    const Tool tool{MariaDbConnection(server)};
    EXPECT_THAT(tool.Execute("START TRANSACTION; INSERT INTO left_open VALUES (1)"), FailedWith("1952"));
    EXPECT_THAT(tool.Execute("SET autocommit = 0 GO INSERT INTO left_open VALUES (2)"), FailedWith("1952"));
    // A batch that fails in its transaction names its own error.
    EXPECT_THAT(tool.Execute("START TRANSACTION; INSERT INTO left_open VALUES (2); SELECT * FROM no_such_table"),
                FailedWith("no_such_table' doesn't exist"));
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM left_open"), "0");
    // Also a batch after which the transaction goes on, when the next one fails.
    EXPECT_THAT(tool.Execute("START TRANSACTION GO INSERT INTO left_open VALUES (2) GO SELECT * FROM no_such_table"),
                FailedWith("no_such_table' doesn't exist"));
    EXPECT_THAT(tool.Execute("START TRANSACTION GO INSERT INTO left_open VALUES (2) GO SELECT 1"),
                FailedWith("FAILED - 1952 ('Lost transaction detected: a transaction that the script began is still "
                           "open after its last batch, and is rolled back')"));
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM left_open"), "0");
    EXPECT_THAT(tool.Execute("START TRANSACTION; INSERT INTO left_open VALUES (3); COMMIT"), Succeeded());
    EXPECT_EQ(server.Sql("SELECT n FROM left_open"), "3");
}

// Each checked beside the tool by the server's own client: what XA RECOVER lists and the rows of both tables.
TEST(ToolAgainstMariaDb, TellsWhatTheRollbackOfATransactionLeftOpenCameTo) {
    MariaDbServer& server = MariaDbServer::Shared();
    server.Sql("CREATE TABLE undone (n int) ENGINE=InnoDB; CREATE TABLE kept (n int) ENGINE=MyISAM");
    const Tool tool{MariaDbConnection(server)};
    const auto rows = [&] { return server.Sql("SELECT (SELECT COUNT(*) FROM undone), (SELECT COUNT(*) FROM kept)"); };
    // A branch prepared at the end is the script's hand-off: it stays, with its locks, for an XA COMMIT or ROLLBACK.
    EXPECT_THAT(tool.Execute("XA START 'handed' GO INSERT INTO undone VALUES (1) GO XA END 'handed' GO "
                             "XA PREPARE 'handed'"),
                Succeeded());
    EXPECT_EQ(server.Sql("XA RECOVER"), "1\t6\t0\thanded");
    EXPECT_EQ(rows(), "0\t0");
    server.Sql("XA COMMIT 'handed'");
    EXPECT_EQ(rows(), "1\t0");
    server.Sql("DELETE FROM undone");
    // Ended but not prepared, a branch refuses the rollback; the server rolls it back when the session ends.
    EXPECT_THAT(tool.Execute("XA START 'idle' GO INSERT INTO undone VALUES (2) GO XA END 'idle'"),
                FailedWith("FAILED - 1952 ('Lost transaction detected: a transaction that the script began is still "
                           "open after its last batch, and could not be rolled back: Generic db error: \"1399, "
                           "'XAER_RMFAIL: The command cannot be executed when global transaction is in the  IDLE "
                           "state'\"; the session is closed, and the server rolls back its work with it')"));
    EXPECT_EQ(server.Sql("XA RECOVER"), "");
    EXPECT_EQ(rows(), "0\t0");
    EXPECT_THAT(tool.Execute("START TRANSACTION GO INSERT INTO undone VALUES (3) GO INSERT INTO kept VALUES (3)"),
                FailedWith("and is rolled back only in part: 1196, 'Some non-transactional changed tables couldn't be "
                           "rolled back'')"));
    EXPECT_EQ(rows(), "0\t1");
    // A batch that fails in the transaction names its own error, and what the rollback did not undo.
    const RunResult failed = tool.Execute(
        "START TRANSACTION GO INSERT INTO undone VALUES (4); INSERT INTO kept VALUES (4); SELECT * FROM no_such_table");
    EXPECT_THAT(failed, FailedWith("no_such_table' doesn't exist'\"; the open transaction is rolled back only in part: "
                                   "1196, 'Some non-transactional changed tables couldn't be rolled back'')"));
    EXPECT_EQ(rows(), "0\t2");
    const RunResult undone =
        tool.Execute("START TRANSACTION GO INSERT INTO undone VALUES (5); SELECT * FROM no_such_table");
    EXPECT_THAT(undone, FailedWith("no_such_table' doesn't exist'\"')\n"));
    EXPECT_EQ(rows(), "0\t2");
}

TEST(ToolAgainstMariaDb, FailsWhenTheSessionIsLostBeforeTheBatchsTransactionStateArrives) {
    MariaDbServer& server = MariaDbServer::Shared();
    server.Sql("CREATE TABLE lost_unseen (n int) ENGINE=InnoDB");
    // The state comes with the server's last packet on the batch, which says "OK, 1 row, in a transaction": the
    // network fails just before it.
    const std::string batch = "START TRANSACTION; INSERT INTO lost_unseen VALUES (1)";
    const CuttingProxy proxy(server.Port(), {.after = batch, .serverSends = "\0\1\0\3\0"s});
    const Tool tool({"-s", "127.0.0.1:" + std::to_string(proxy.Port()), "-t", "MYSQL", "-d", MariaDbServer::kDatabase,
                     "-u", MariaDbServer::kUser, "-p", MariaDbServer::kPassword});
    EXPECT_THAT(tool.Execute(batch), FailedWith("1963"));
    EXPECT_EQ(proxy.Cuts(), 1);
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM lost_unseen"), "0");
}

TEST(ToolAgainstMariaDb, TellsASessionLostAfterTheRollbackOfATransactionLeftOpenAsSuch) {
    MariaDbServer& server = MariaDbServer::Shared();
    server.Sql("CREATE TABLE lost_after (n int) ENGINE=InnoDB");
    // The rollback is made; the network fails as the session is set to commit by itself again.
    const std::string batch = "START TRANSACTION; INSERT INTO lost_after VALUES (1)";
    const CuttingProxy proxy(server.Port(), {.after = batch, .clientSends = "SET autocommit=1"});
    const Tool tool({"-s", "127.0.0.1:" + std::to_string(proxy.Port()), "-t", "MYSQL", "-d", MariaDbServer::kDatabase,
                     "-u", MariaDbServer::kUser, "-p", MariaDbServer::kPassword});
    EXPECT_THAT(tool.Execute(batch),
                FailedWith("FAILED - 1952 ('Lost transaction detected: a transaction that the script began is still "
                           "open after its last batch, and is rolled back, and the session was lost after it: Database "
                           "connection is broken \"2013, "));
    EXPECT_EQ(proxy.Cuts(), 1);
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM lost_after"), "0");
}

TEST(ToolAgainstMariaDb, LetsATransactionSpanBatches) {
    MariaDbServer& server = MariaDbServer::Shared();
    server.Sql("CREATE TABLE spanned (n int) ENGINE=InnoDB");
    const Tool tool{MariaDbConnection(server)};
    EXPECT_THAT(tool.Execute("START TRANSACTION GO INSERT INTO spanned VALUES (1) GO INSERT INTO spanned VALUES (2) GO "
                             "COMMIT"),
                Succeeded());
    EXPECT_THAT(tool.Execute("SET autocommit = 0 GO INSERT INTO spanned VALUES (3) GO COMMIT"), Succeeded());
    EXPECT_EQ(server.Sql("SELECT SUM(n) FROM spanned"), "6");
}

/// Each connect of a run looks the name up itself and gives each of its eight addresses a turn: a name whose first
/// address takes the connection and never answers reaches the live second in the first try, and one that the name
/// server says does not exist fails after that one look-up, in the resolver's words.
TEST(ToolAgainstMariaDb, ReachesALiveAddressOfANamePastASilentOneAndFailsAnUnknownNameAfterOneLookUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const MariaDbServer& server = MariaDbServer::Shared();
    ExpectALiveAddressPastASilentOneAndAnUnknownNameAfterOneLookUp(
        MariaDbConnection(server), server.Port(), ':',
        "The name 'db.example.com' could not be looked up: Name or service not known");
}

/// A refused login is refused at every address of the name: the run fails with the refusal, and the second address,
/// whose server would let it in, is never tried. The server knows the login at 127.0.0.2 by another password.
TEST(ToolAgainstMariaDb, ARefusalAtTheFirstAddressOfANameEndsTheRunThere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const MariaDbServer& server = MariaDbServer::Shared();
    const std::string account = std::string(MariaDbServer::kUser) + "@'127.0.0.2'";
    server.Sql("CREATE USER " + account + " IDENTIFIED BY 'another'");
    const TwoAddressRun refused = RunOnTwoServers(MariaDbConnection(server), server.Port(), server.Port(), ':');
    server.Sql("DROP USER " + account);
    EXPECT_THAT(refused.run, FailedWith("1965 ('No access to the database')"));
    EXPECT_EQ(refused.firstConnects, 1);
    EXPECT_EQ(refused.secondConnects, 0);
}

}  // namespace
}  // namespace support
