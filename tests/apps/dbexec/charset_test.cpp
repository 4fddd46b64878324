#include <span>
#include <string>

#include "tests/apps/dbexec/postgres_tool.h"
#include "tests/support/mariadb_server.h"

namespace support {
namespace {

using testing::HasSubstr;

/// A set that a script gives its session, and a text beyond ASCII that the set holds.
struct SetAndText {
    std::string set;
    std::string text;
};

/// After each set, a value stored and a literal, also as a column's name, come back as they are, and an insert
/// stores the script's text, which the server's own client reads back.
template <class Server>
void ExpectTextsKept(const Tool& tool, Server& server, std::span<const SetAndText> cases, const std::string& quote) {
    server.Sql("CREATE TABLE kept_texts (n int, t varchar(200))");
    int n = 0;
    for (const auto& [set, text] : cases) {
        const std::string number = std::to_string(++n);
        server.Sql("INSERT INTO kept_texts VALUES (-" + number + ", '" + text + "')");
        const RunResult result = tool.Query(set + " GO SELECT t, '" + text + "' AS " + quote + text + quote +
                                            ", t = '" + text + "' FROM kept_texts WHERE n = -" + number +
                                            " GO INSERT INTO kept_texts VALUES (" + number + ", '" + text + "')");
        ASSERT_THAT(result, Succeeded()) << set;
        EXPECT_EQ(tool.Values(1), (Texts{text, text, "1"})) << set;
        EXPECT_THAT(ReadFile(tool.ResultPath(1)), HasSubstr("name=\"" + text + "\"")) << set;
        EXPECT_EQ(server.Sql("SELECT t FROM kept_texts WHERE n = " + number), text) << set;
    }
}

/// Every character of a set's repertoire, which `query` gives as one text after `setUp`, comes back the same in a
/// session of that set as in one of UTF-8, where the server converts it; and the same text sent in the set equals it.
void ExpectRepertoireKept(const Tool& tool, const std::string& set, const std::string& query,
                          const std::string& setUp = "SELECT 1") {
    ASSERT_THAT(tool.Query(setUp + " GO " + query), Succeeded());
    const std::string all = tool.Values(1).at(0);
    ASSERT_GT(all.size(), 128U) << set;
    ASSERT_THAT(tool.Query(setUp + " GO " + set + " GO " + query + " GO SELECT (" + query + ") = '" + all + "'"),
                Succeeded())
        << set;
    EXPECT_EQ(tool.Values(2), Texts{all}) << set;
    EXPECT_EQ(tool.Values(3), Texts{"1"}) << set;
}

class SessionCharsetOnPostgres : public testing::Test {
protected:
    PostgresServer& server = PostgresServer::Shared();
    Tool tool{PostgresDatabase() + PostgresLogin()};
};

TEST_F(SessionCharsetOnPostgres, ReadsAndSendsTextInTheSetThatTheScriptGivesTheSession) {
    const SetAndText cases[] = {
        {"SET client_encoding = 'LATIN1'", "café Ã©"},   {"SET NAMES 'WIN1252'", "café € Ã©"},
        {"SET client_encoding = 'EUC_KR'", "한국어 ж"},  {"SET client_encoding = 'UTF8'", "café 😀"},
        {"SET client_encoding = 'SQL_ASCII'", "café 😀"},
    };
    ExpectTextsKept(tool, server, cases, "\"");
    // The server reads the whole text in the set that held when it came.
    EXPECT_THAT(tool.Query("SET client_encoding = 'LATIN1'; SELECT 'café'"), Succeeded());
    EXPECT_EQ(tool.Values(), Texts{"café"});
}

TEST_F(SessionCharsetOnPostgres, KeepsEveryCharacterOfTheSetsThatItFollows) {
    server.Sql(R"(CREATE FUNCTION repertoire(encoding text, wide boolean) RETURNS text LANGUAGE plpgsql AS $$
        DECLARE all_of text := ''; bytes bytea; BEGIN
        FOR lead IN 128..255 LOOP FOR trail IN (CASE WHEN wide THEN 161 ELSE 0 END)..(CASE WHEN wide THEN 254 ELSE 0 END) LOOP
            bytes := CASE WHEN wide THEN set_byte(set_byte('\x0000'::bytea, 0, lead), 1, trail)
                          ELSE set_byte('\x00'::bytea, 0, lead) END;
            BEGIN all_of := all_of || convert_from(bytes, encoding); EXCEPTION WHEN others THEN END;
        END LOOP; END LOOP;
        RETURN replace(replace(replace(all_of, '&', ''), '<', ''), '>', ''); END $$)");
    ExpectRepertoireKept(tool, "SET client_encoding = 'WIN1252'", "SELECT repertoire('WIN1252', false)");
    ExpectRepertoireKept(tool, "SET client_encoding = 'LATIN2'", "SELECT repertoire('LATIN2', false)");
    ExpectRepertoireKept(tool, "SET client_encoding = 'EUC_KR'", "SELECT repertoire('EUC_KR', true)");
}

TEST_F(SessionCharsetOnPostgres, FailsTheBatchWithTheSetWhereItCannotFollowIt) {
    EXPECT_THAT(tool.Query("SET client_encoding = 'EUC_JP' GO SELECT 1"),
                FailedWith("The session's character set is now 'EUC_JP', which this program does not convert"));
    EXPECT_FALSE(Exists(tool.ResultPath()));
    EXPECT_THAT(tool.Query("SET client_encoding = 'LATIN1' GO SELECT 'ж'"),
                FailedWith("The statement holds 'ж' (U+0436), which the session's character set 'LATIN1' lacks"));
}

Texts MariaDbConnection(const MariaDbServer& server) {
    return {"-s", server.Address(),        "-t", "MYSQL", "-d", MariaDbServer::kDatabase, "-u", MariaDbServer::kUser,
            "-p", MariaDbServer::kPassword};
}

class SessionCharsetOnMariaDb : public testing::Test {
protected:
    MariaDbServer& server = MariaDbServer::Shared();
    Tool tool{MariaDbConnection(server)};
};

TEST_F(SessionCharsetOnMariaDb, ReadsAndSendsTextInTheSetThatTheScriptGivesTheSession) {
    const SetAndText cases[] = {
        {"SET NAMES latin1", "café € Ã©"},
        {"SET NAMES cp1250", "zażółć €"},
        {"SET NAMES gbk", "中文 ж"},
        {"SET NAMES utf8mb4", "café ж"},
        {"SET NAMES latin1; SET character_set_results = NULL", "café Ã©"},
        // The server no longer tells of a change, and is asked.
        {"SET session_track_system_variables = ''; SET NAMES latin1", "café Ã©"},
        {"SET session_track_system_variables = 'autocommit'; SET NAMES cp1251", "привет €"},
    };
    ExpectTextsKept(tool, server, cases, "`");
}

TEST_F(SessionCharsetOnMariaDb, ReadsEachColumnInItsOwnSetWhereTheSessionDoesNotConvert) {
    EXPECT_THAT(
        tool.Query("CREATE TABLE own_sets (l varchar(9) CHARACTER SET latin1, u varchar(9) CHARACTER SET utf16, "
                   "g varchar(9) CHARACTER SET gbk); INSERT INTO own_sets VALUES ('café', 'é€😀', '中文') "
                   "GO SET character_set_results = NULL GO SELECT l, u, g, 1.5 FROM own_sets"),
        Succeeded());
    EXPECT_EQ(tool.Values(2), (Texts{"café", "é€😀", "中文", "1.500000"}));
}

TEST_F(SessionCharsetOnMariaDb, KeepsEveryCharacterOfTheSetsThatItFollows) {
    const std::string bytes =
        "SELECT GROUP_CONCAT(x ORDER BY x SEPARATOR '') FROM (SELECT CONVERT(UNHEX(HEX(seq)) "
        "USING latin1) x FROM seq_128_to_255) s";
    ExpectRepertoireKept(tool, "SET NAMES latin1", bytes);
    ExpectRepertoireKept(tool, "SET NAMES cp1251", "SELECT CONVERT((" + bytes + ") USING cp1251)");
    const std::string pairs =
        "SELECT GROUP_CONCAT(c ORDER BY x SEPARATOR '') FROM (SELECT x, CONVERT(x USING gbk) c FROM (SELECT "
        "UNHEX(HEX(a.seq * 256 + b.seq)) x FROM seq_129_to_254 a, seq_64_to_254 b) p) s WHERE CHAR_LENGTH(c) = 1 "
        "AND CONVERT(CONVERT(c USING utf8mb4) USING gbk) = x AND CONVERT(c USING utf8mb4) <> '?'";
    ExpectRepertoireKept(tool, "SET NAMES gbk", pairs, "SET group_concat_max_len = 1000000");
}

TEST_F(SessionCharsetOnMariaDb, FailsTheBatchWithTheSetWhereItCannotFollowIt) {
    EXPECT_THAT(tool.Query("SET NAMES sjis GO SELECT 1"),
                FailedWith("The session's character set is now 'sjis', which this program does not convert"));
    EXPECT_THAT(tool.Query("SET character_set_results = utf16 GO SELECT 1"),
                FailedWith("The session's character set is now 'utf16'"));
    EXPECT_FALSE(Exists(tool.ResultPath(1)));
    EXPECT_THAT(tool.Query("SET NAMES latin1 GO SELECT 'ж'"),
                FailedWith("The statement holds 'ж' (U+0436), which the session's character set 'latin1' lacks"));
    // The server would read the statements after the change in latin1, while they go in UTF-8: nothing is sent.
    server.Sql("CREATE TABLE misread (t varchar(20))");
    for (const char* batch : {"SET NAMES latin1; INSERT INTO misread VALUES ('café')",
                              "SET @@session.character_set_client = latin1; INSERT INTO misread VALUES ('café')",
                              "set character  set cp1251; INSERT INTO misread VALUES ('привет')"}) {
        EXPECT_THAT(tool.Query(batch), FailedWith("change the set in a batch of its own")) << batch;
    }
    EXPECT_EQ(server.Sql("SELECT COUNT(*) FROM misread"), "0");
    // Text beyond ASCII before the change, and a column's set in a definition, are sent as they are.
    EXPECT_THAT(tool.Query("INSERT INTO misread VALUES ('café'); SET NAMES utf8mb4"), Succeeded());
    EXPECT_THAT(
        tool.Query("CREATE TABLE own_set (c varchar(9) CHARACTER SET latin1); INSERT INTO own_set VALUES ('é')"),
        Succeeded());
}

}  // namespace
}  // namespace support
