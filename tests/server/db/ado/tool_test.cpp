/*
 * Runs the dbexec tool from end to end against a TDS peer that plays SQL Server, and judges it by
 * three things: how the run ended, the result files it wrote, and the batches and logins that the
 * peer logged. The tests follow a script from session set-up through its results to the closing
 * question whether a transaction is still open. Others cover errors in mid-result, the rerun after
 * a deadlock, the rollback before disconnecting, and the choice among several addresses of a host
 * name. The peer answers from JSON rules and handles the transaction question without one unless a
 * rule overrides it.
 */
#include <unistd.h>

#include <algorithm>

#include "tests/apps/dbexec/tool.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/tds_peer.h"

namespace support {
namespace {

using testing::HasSubstr;

// The options that lead the tool to a given peer. Address carries the port too, so peers on
// different ports can run side by side.
Texts Login(const TdsPeer& peer) {
    return {"-s", peer.Address(), "-t", "MSSQLSRV",        "-d", TdsPeer::kDatabase,
            "-u", TdsPeer::kUser, "-p", TdsPeer::kPassword};
}

// What a result file starts with, from the UTF-8 byte order mark to the opening data element. A
// file without rows is this text followed directly by the closing tag.
constexpr const char* kHeader = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<data>\n";

TEST(ToolOnSqlServer, SendsTheSessionSetUpAndReadsTheEditionAsAVariant) {
    const TdsPeer peer({.rules = R"([{"match": "^SELECT 1$", "reply": [{"columns": [{"name": "one", "type": "int4"}],
                                      "rows": [[1]]}]}])"});
    Tool tool(Login(peer));
    EXPECT_THAT(tool.Query("SELECT 1"), Succeeded());
    // These four batches open a session. They are kept apart from the rest because they are
    // expected twice, once for each of the two connections.
    const std::vector<std::string> setUp = {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "SET XACT_ABORT ON;",
                                            "SET NOCOUNT ON;", "SELECT @@SPID;"};
    std::vector<std::string> expected = setUp;
    // After its set-up the first connection asks three questions about the server, which brings it
    // to 4 + 3 = 7 batches; the second set-up makes 11 in all.
    expected.insert(expected.end(),
                    {"SELECT SERVERPROPERTY('EditionID');", "SELECT SERVERPROPERTY('ProductVersion') AS ProductVersion",
                     "SELECT SERVERPROPERTY('Edition')"});
    // The storage checks its first connection and opens the one that runs the script.
    expected.insert(expected.end(), setUp.begin(), setUp.end());
    // The script's batch alone is followed by the question whether it left a transaction open.
    std::vector<std::string> batches = peer.Batches();
    ASSERT_FALSE(batches.empty());
    // The question is taken off the end first, so the count after it can show that neither the
    // set-up nor the server questions were followed by one.
    EXPECT_EQ(batches.back(), "SELECT @@TRANCOUNT");
    batches.pop_back();
    EXPECT_EQ(std::ranges::count(batches, "SELECT @@TRANCOUNT"), 0);
    // The 11 expected batches and the script's own make at least 12. A lower bound leaves room for
    // further batches between the second set-up and the script.
    ASSERT_GE(batches.size(), expected.size() + 1);
    // The first seven are compared in strict order, since they belong to the first connection. The
    // second connection is checked through the total and the last batch, not one by one.
    EXPECT_EQ(std::vector<std::string>(batches.begin(), batches.begin() + 7),
              std::vector<std::string>(expected.begin(), expected.begin() + 7));
    EXPECT_EQ(batches.back(), "SELECT 1");
    const std::vector<std::string> lines = peer.LogLines();
    ASSERT_GE(lines.size(), 2u);
    // The second log line is the login; the first one comes before it and carries the encryption
    // setting. The checks below look for parts of that line, so other fields in it may change.
    EXPECT_THAT(lines[1], HasSubstr(R"("tds_version": "74000004")"));
    // The sign-in values hold quotes and a semicolon, which must reach the server unchanged.
    EXPECT_THAT(lines[1], HasSubstr(R"("user": "tester", "password": "s3cret;'pass\"word", "app": "dbexec2")"));
    EXPECT_THAT(lines[1], HasSubstr(R"("database": "testdb")"));
    EXPECT_EQ(tool.Values(), Texts{"1"});
}

TEST(ToolOnSqlServer, WritesEveryResultOfABatchInItsOrder) {
    // Five replies make four result files: the printed text is a message and gets no file, while
    // the bare row count of the INSERT does get one.
    const TdsPeer peer({.rules = R"([{"match": "^SELECT a", "reply": [
        {"columns": [{"name": "a", "type": "int4"}], "rows": [[1], [2]]},
        {"columns": [{"name": "empty", "type": "nvarchar", "size": 5}], "rows": []},
        {"info": {"number": 0, "text": "printed"}},
        {"done": {"count": 3}},
        {"columns": [{"name": "b", "type": "nvarchar", "size": 5}], "rows": [["x"]]}]}])"});
    Tool tool(Login(peer));
    EXPECT_THAT(tool.Query("SELECT a; SELECT empty; PRINT 'printed'; INSERT t VALUES (1); SELECT b"), Succeeded());
    ASSERT_EQ(tool.ResultCount(), 4);
    EXPECT_EQ(tool.Values(0), (Texts{"1", "2"}));
    // An empty result and a bare row count end up as the same document, a header and no rows. Both
    // still take an index, so "x" from the last SELECT is found at 3 and not at 1.
    EXPECT_EQ(ReadFile(tool.ResultPath(1)), std::string(kHeader) + "</data>");
    EXPECT_EQ(ReadFile(tool.ResultPath(2)), std::string(kHeader) + "</data>");
    EXPECT_EQ(tool.Values(3), Texts{"x"});
}

TEST(ToolOnSqlServer, ChangesNoValue) {
    // 9,000 letters and an emoji of four bytes, 9,004 bytes in UTF-8. The peer sends the column in
    // chunks of 3000, so the text has to be put together from several, and the emoji at the very
    // end shows whether the tail is cut.
    std::string big(9000, 'x');
    big += "\xF0\x9F\x98\x80";
    const TdsPeer peer({.rules = R"([{"match": "^SELECT typed", "reply": [{"columns": [
        {"name": "dec", "type": "decimal", "precision": 18, "scale": 2},
        {"name": "wide", "type": "decimal", "precision": 38, "scale": 0},
        {"name": "money", "type": "money"},
        {"name": "old", "type": "datetime"},
        {"name": "late", "type": "datetime2", "scale": 3},
        {"name": "day", "type": "date"},
        {"name": "null", "type": "nvarchar", "size": 5},
        {"name": "empty", "type": "nvarchar", "size": 5},
        {"name": "emoji", "type": "nvarchar", "size": 5},
        {"name": "small", "type": "int2"},
        {"name": "flag", "type": "bit"},
        {"name": "big", "type": "int8"},
        {"name": "real", "type": "float8"},
        {"name": "bytes", "type": "varbinary", "size": 4},
        {"name": "id", "type": "guid"},
        {"name": "clock", "type": "time", "scale": 3},
        {"name": "zoned", "type": "datetimeoffset", "scale": 7},
        {"name": "variant", "type": "variant"},
        {"name": "long", "type": "nvarchar", "size": "max", "chunk": 3000}],
        "rows": [["123.45", "123456789012345678901234567890", "-12.3456", "1960-05-01 10:11:12.123",
                  "2040-01-02 03:04:05.678", "1969-12-31", null, "", "\ud83d\ude00", -7, true,
                  9007199254740993, 1.5, "00ff", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "10:11:12.345",
                  "2040-01-02 03:04:05.123456+02:00", ["datetime", "2040-01-02 03:04:05.000"], )" +
                                 JsonString(big) + R"(]]}]}])"});
    Tool tool(Login(peer));
    EXPECT_THAT(tool.Query("SELECT typed"), Succeeded());
    Texts values = tool.Values();
    ASSERT_FALSE(values.empty());
    // Compared inside EXPECT_TRUE so that a failure reports the size and not the whole text.
    EXPECT_TRUE(values.back() == big) << "the long text differs, of " << values.back().size() << " bytes";
    // With the long text gone, the remaining 18 values can be compared in one list, in column
    // order.
    values.pop_back();
    // The expected texts are the tool's output format. Decimals with a scale and floats get six
    // places, so 123.45 becomes 123.450000, while 9007199254740993, which is 2^53 + 1 and has no
    // exact double, keeps its last digit. Date values are written to the second: 10:11:12.123 in
    // 1960 gives 10:11:12, rounded down although it lies before 1970. NULL has a text of its own,
    // escaped for XML, and so differs from the empty string.
    EXPECT_EQ(values,
              (Texts{"123.450000", "123456789012345678901234567890", "-12.345600", "1960-05-01T10:11:12Z",
                     "2040-01-02T03:04:05Z", "1969-12-31T00:00:00Z", "&lt;NULL&gt;", "", "\xF0\x9F\x98\x80", "-7", "1",
                     "9007199254740993", "1.500000", "00FF", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                     "10:11:12.3450000", "2040-01-02 03:04:05.1234560 +02:00", "2040-01-02T03:04:05Z"}));
}

TEST(ToolOnSqlServer, FailsOnAnErrorAfterAResultOrInTheMiddleOfOne) {
    // The two rules place the error differently: "error" is a reply of its own behind a finished
    // result, and "error_after_rows" cuts into a result whose first row has already gone out.
    const TdsPeer peer({.rules = R"([
        {"match": "^SELECT after", "reply": [{"columns": [{"name": "a", "type": "int4"}], "rows": [[1]]},
                                             {"error": {"number": 8134, "class": 16, "text": "Divide by zero"}}]},
        {"match": "^SELECT midway", "reply": [{"columns": [{"name": "a", "type": "int4"}], "rows": [[1]],
            "error_after_rows": {"number": 245, "class": 16, "text": "Conversion failed"}}]}])"});
    Tool tool(Login(peer));
    // In both places rows have arrived by the time the error does, and the run must still fail
    // with the server's text.
    EXPECT_THAT(tool.Query("SELECT after"), FailedWith("Divide by zero"));
    EXPECT_THAT(tool.Query("SELECT midway"), FailedWith("Conversion failed"));
    // The same batch fails the same way when it is run through Execute instead of Query.
    EXPECT_THAT(tool.Execute("SELECT midway"), FailedWith("Conversion failed"));
}

TEST(ToolOnSqlServer, RerunsADeadlockedBatchOnlyWhenItChangedNothing) {
    // The first rule is good for one use, after which the same batch falls to the second: the
    // first run of the SELECT is the deadlock victim and the next one gets its row. The INSERT
    // batch reports a finished statement before error 1205 arrives.
    const TdsPeer peer({.rules = R"([
        {"match": "^SELECT victim$", "times": 1, "reply": [{"error": {"number": 1205, "class": 13, "text": "victim"}}]},
        {"match": "^SELECT victim$", "reply": [{"columns": [{"name": "a", "type": "int4"}], "rows": [[9]]}]},
        {"match": "^INSERT t; SELECT victim$", "reply": [{"done": {}},
                                                         {"error": {"number": 1205, "class": 13, "text": "victim"}}]}])"});
    Tool tool(Login(peer));
    EXPECT_THAT(tool.Query("SELECT victim"), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{"9"});
    // A statement had already completed when the deadlock came, so a second run could repeat its
    // work. The tool reports the error instead.
    EXPECT_THAT(tool.Query("INSERT t; SELECT victim"), FailedWith("victim"));
    const std::vector<std::string> batches = peer.Batches();
    // The log proves it: two sends for the batch that changed nothing, one for the other.
    EXPECT_EQ(std::count(batches.begin(), batches.end(), "SELECT victim"), 2);
    EXPECT_EQ(std::count(batches.begin(), batches.end(), "INSERT t; SELECT victim"), 1);
}

TEST(ToolOnSqlServer, RollsBackATransactionStillOpenAfterTheLastBatchBeforeItDisconnects) {
    // BEGIN TRANSACTION needs no rule: the peer keeps track of the open transaction itself and
    // answers the question from that.
    const TdsPeer peer({.rules = R"([{"match": "^INSERT t$", "reply": []}])"});
    Tool tool(Login(peer));
    // GO splits the script into two batches. The transaction opened by the first is still open
    // after the second, and that fails the run although neither batch raised an error.
    EXPECT_THAT(tool.Execute("BEGIN TRANSACTION GO INSERT t"), FailedWith("1952 ('Lost transaction detected"));
    const std::vector<std::string> batches = peer.Batches();
    // Looks at the last five batches, which the set-up batches of the session precede. The
    // question follows both batches of the script, but the rollback comes after the last one,
    // since a later batch could still have ended the transaction.
    EXPECT_EQ(std::vector<std::string>(batches.end() - 5, batches.end()),
              (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT @@TRANCOUNT", "INSERT t", "SELECT @@TRANCOUNT",
                                        "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"}));
}

TEST(ToolOnSqlServer, NamesTheServersErrorWhenTheQuestionOrTheRollbackFails) {
    // Three ways for the closing steps to fail: the question gets an error, the question is
    // answered but the rollback fails, or both fail. In the third case the tool can't know the
    // state, so it counts the session as in a transaction, tries the rollback, and has to name
    // both errors.
    const struct {
        const char* rules;
        const char* script;
        // The text that the failure has to show. The first two cases stop where the server's error
        // begins; the third spells out the whole message, to show that both errors are in it and
        // in which order.
        const char* line;
    } cases[] = {
        {R"([{"match": "^SELECT 1$", "reply": []}, {"match": "^SELECT @@TRANCOUNT$", "reply": [{"error":
            {"number": 8645, "class": 17, "text": "A timeout occurred while waiting for memory resources"}}]}])",
         "SELECT 1", "FAILED - 1952 ('The transaction state could not be learned: SELECT @@TRANCOUNT failed: "},
        {R"([{"match": "^INSERT t$", "reply": []}, {"match": "^IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION$", "reply":
            [{"error": {"number": 9002, "class": 17, "text": "The transaction log for database 'testdb' is full"}}]}])",
         "BEGIN TRANSACTION GO INSERT t",
         "FAILED - 1952 ('Lost transaction detected: a transaction that the script began is still open after its "
         "last batch, and could not be rolled back: "},
        // Both at once: the rollback's failure does not hide the question's.
        {R"([{"match": "^SELECT 1$", "reply": []}, {"match": "^SELECT @@TRANCOUNT$", "reply": [{"error":
            {"number": 8645, "class": 17, "text": "A timeout occurred while waiting for memory resources"}}]},
            {"match": "^IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION$", "reply":
            [{"error": {"number": 9002, "class": 17, "text": "The transaction log for database 'testdb' is full"}}]}])",
         "SELECT 1",
         "FAILED - 1952 ('The transaction state could not be learned: SELECT @@TRANCOUNT failed: Database server has "
         "no memory to run query right now: '8645 'A timeout occurred while waiting for memory resources{42000};' "
         "LastStatement='SELECT @@TRANCOUNT''., so the session counts as in a transaction, and that transaction could "
         "not be rolled back: Generic db error: \"9002 'The transaction log for database 'testdb' is full{42000};' "
         "LastStatement='IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION'\"; the session is closed, and the server rolls back "
         "its work with it, last operation='SELECT 1'')"},
    };
    // A new peer and a new tool for each case, so that neither an open transaction nor a used rule
    // carries over into the next.
    for (const auto& [rules, script, line] : cases) {
        const TdsPeer peer({.rules = rules});
        Tool tool(Login(peer));
        const RunResult result = tool.Execute(script);
        EXPECT_THAT(result, FailedWith(line)) << script;
        // The server's own words must reach the user as well, whichever of the two statements
        // failed.
        EXPECT_THAT(result.out, testing::AnyOf(HasSubstr("memory resources"), HasSubstr("is full"))) << script;
        EXPECT_THAT(result.out, testing::Not(HasSubstr("PARSEONLY"))) << script;
    }
}

TEST(ToolOnSqlServer, TakesThePortOfHostColonPort) {
    const TdsPeer peer({.rules = R"([{"match": "^SELECT 1$", "reply": [{"columns": [{"name": "one", "type": "int4"}],
                                      "rows": [[1]]}]}])"});
    // Written out by hand instead of through Login, to put a colon before the port. SQL Server's
    // own notation has a comma there, and both must lead to the same server.
    Tool tool({"-s", "127.0.0.1:" + std::to_string(peer.Port()), "-t", "MSSQLSRV", "-d", TdsPeer::kDatabase, "-u",
               TdsPeer::kUser, "-p", TdsPeer::kPassword});
    EXPECT_THAT(tool.Query("SELECT 1"), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{"1"});
}

/// Each connect of a run looks the name up itself and gives each of its eight addresses a turn: a name whose first
/// address takes the connection and never answers reaches the live second in the first try, and one that the name
/// server says does not exist fails after that one look-up, in the resolver's words.
TEST(ToolOnSqlServer, ReachesALiveAddressOfANamePastASilentOneAndFailsAnUnknownNameAfterOneLookUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    const TdsPeer peer({.rules = R"([{"match": "^SELECT 7$", "reply": [{"columns": [{"name": "seven", "type": "int4"}],
                                      "rows": [[7]]}]}])"});
    // The comma is the separator that SQL Server uses between host and port. The last argument is
    // the message expected for the unknown name.
    ExpectALiveAddressPastASilentOneAndAnUnknownNameAfterOneLookUp(
        Login(peer), peer.Port(), ',', "The name 'db.example.com' could not be looked up: Name or service not known");
}

/// A refused login, or a database refused at login, is refused at every address of the name: the run fails with the
/// refusal, and the second address, whose server would let it in, is never tried. Any other failure of the login, as
/// that of a full server, leaves the second its turn. The rule is the one that decides whether a connect is tried
/// again.
TEST(ToolOnSqlServer, OnlyARefusalAtTheFirstAddressOfANameEndsTheRunThere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
    // The second address of the name. It knows the query and accepts the login, so a failed run
    // can come only from the refusal at the first address.
    const TdsPeer live({.rules = R"([{"match": "^SELECT 7$", "reply": [{"columns": [{"name": "seven", "type": "int4"}],
                                      "rows": [[7]]}]}])"});
    const struct {
        const char* login;
        // The error that ends the run, or null where the run is expected to go on to the second
        // address and succeed.
        const char* line;
    } cases[] = {
        {R"({"error": {"number": 18456, "class": 14, "text": "Login failed for user 'tester'."}})",
         "Login failed for user 'tester'."},
        {R"({"error": {"number": 4060, "class": 11, "text": "Cannot open database \"testdb\" requested by the login."}})",
         "Cannot open database"},
        {R"({"error": {"number": 17809, "class": 20, "text": "The maximum number of user connections was reached."}})",
         nullptr},
    };
    for (const auto& [login, line] : cases) {
        // The extra setting makes this peer answer a login with the given error, whatever
        // credentials come in.
        const TdsPeer first({.extra = std::string(R"("login": )") + login});
        const TwoAddressRun run = RunOnTwoServers(Login(live), first.Port(), live.Port(), ',');
        // The first address gets one connect in each case, so the refusal isn't met with another
        // try at the same server.
        EXPECT_EQ(run.firstConnects, 1) << login;
        if (line) {
            // Errors 18456 and 4060 are about the account and the database, which another address
            // of the same name would not change. The zero proves that the second server wasn't
            // even asked.
            EXPECT_THAT(run.run, FailedWith(line)) << login;
            EXPECT_EQ(run.secondConnects, 0) << login;
        } else {
            EXPECT_THAT(run.run, Succeeded()) << login;
            // At least one, not exactly one, because a run opens a connection to check the storage
            // and another for the script.
            EXPECT_GE(run.secondConnects, 1) << login;
        }
    }
}

}  // namespace
}  // namespace support
