#include "std/par/logger.h"

#include <sstream>

#include "std/conv/conv.h"
#include "std/memory/chunk.h"
#include "tests/std/par/fixture.h"
#include "tests/support/trace_capture.h"

namespace ZQPAR {
namespace {

using Logger = WithParams;

/// The traced lines without their prefixes.
std::string Logged(Params* params, const wchar_t* const* hidden = nullptr, int traceLevel = 3) {
    const support::TraceCapture trace(traceLevel);
    ZQPARLOG_LogParams3(3, L"LOGGED", params, hidden);
    constexpr std::string_view kPrefixEnd = "LOGGED: ";
    std::istringstream lines(trace.Text());
    std::string messages;
    for (std::string line; std::getline(lines, line);) {
        if (const size_t at = line.find(kPrefixEnd); at != std::string::npos)
            messages += line.substr(at + kPrefixEnd.size()) + '\n';
    }
    return messages;
}

TEST_F(Logger, DrawsEveryType) {
    EXPECT_EQ(Logged(EveryType()),
              "+--- (PARAMS_T)\n"
              "    +---a = (STRING_T)*\n"
              "    +---b = (BOOL_T)true\n"
              "    +---c = (INT_T)-2\n"
              "    +---d = (LONG_T)72623859790382856\n"
              "    +---e = (DATE_TIME_T)01-07-2020 12:00:00\n"
              "    +---f = (DATE_T)2020-07-01\n"
              "    +---g = BINARY_T *\n"
              "    +---h = (FLOAT_T)1.5\n"
              "    +---i = (DOUBLE_T)-0.25\n"
              "    +---j (PARAMS_T)\n"
              "    |   +---k (PARAMS_T) <null> \n"
              "    +---l (ARRAY_T)\n"
              "        +---0 = <null>\n"
              "        +---1 = (INT_T)7\n");
    // Texts and bytes under names known to hold no secret.
    EXPECT_EQ(Logged(MakeParams({{L"ServerName", Binary(std::string(129, 'D'))},
                                 {L"ZQDBCON_DB", L"я😀"},
                                 {L"ZQDBCON_HOST", L"%d\n2"},
                                 {L"t", -1, Value::DATE_TIME_T}})),
              "+--- (PARAMS_T)\n    +---ServerName = BINARY_T (size = 129): " + std::string(256, '4') +
                  "...\n    +---ZQDBCON_DB = (STRING_T)\"я😀\"\n    +---ZQDBCON_HOST = (STRING_T)\"%d\n2\"\n"
                  "    +---t = (DATE_TIME_T)<null> (-1)\n");
    EXPECT_EQ(Logged(MakeParams({{L"ZQDBCON_LOGIN2", Binary("\x01\xAB\xFF")}})),
              "+--- (PARAMS_T)\n    +---ZQDBCON_LOGIN2 = BINARY_T (size = 3): 01ABFF\n");
    EXPECT_EQ(Logged(nullptr), "+--- (PARAMS_T) <null> \n");
    EXPECT_EQ(Logged(EveryType(), nullptr, 2), "");
}

TEST_F(Logger, HidesSensitiveValuesAtAnyDepth) {
    const wchar_t* const hidden[] = {L"z", L"mine", nullptr};
    for (const wchar_t* name :
         {L"Password", L"ZQDBCON_PASSWORD", L"ZQSRV_CONNECTION_STRING", L"mine", L"ZQSRV_MARIADB_OPT_TLS_PASPHRASE",
          L"ZQSRV_POSTGRES_OPT_TLS_PASPHRASE", L"PASSWORD", L"SQLCMDPASSWORD", L"DB_PW", L"DBPW", L"DB_CREDS",
          L"api_key", L"OAuthToken", L"SessionCookie"}) {
        const ParamsPtr inner = MakeParams({{name, MakeParams({{L"x", L"hunter2"}})}});
        const std::string text =
            Logged(MakeParams({{name, L"hunter2"}, {L"list", Array({MakeParamsValue(inner)})}}), hidden);
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_NE(text.find(" = <sensitive data>\n"), std::string::npos) << text;
    }
    // A shown text that holds a secret of its own keeps the rest readable.
    EXPECT_NE(Logged(MakeParams({{L"ZQDBCON_HOST", L"host=db password=hunter2 port=5"}}))
                  .find("(STRING_T)\"host=db password=*** port=5\""),
              std::string::npos);
    EXPECT_NE(Logged(MakeParams({{L"ZQDBCON_LOGIN2", L"app:hunter2@db"}})).find("(STRING_T)\"app:***@db\""),
              std::string::npos);
}

TEST_F(Logger, ShowsTextsAndBytesOnlyUnderNamesKnownToHoldNoSecret) {
    // Secrets in the forms that other tools give them, under names that tell nothing.
    const wchar_t* const secrets[] = {
        LR"({"credentials":{"password":"planted"}})",
        L"https://ghp_planted@github.com/org/repo.git",
        L"scott/planted@db",
        L"mysqldump -pplanted inventory",
        L"Authorization: Basic planted==",
        L"-----BEGIN PRIVATE KEY-----\nplanted\n-----END PRIVATE KEY-----",
        L"password: planted",
    };
    for (const wchar_t* name : {L"Name", L"Options", L"Host", L"zqdbcon_host", L"ZQDBCON_HOST2", L"note"}) {
        for (const wchar_t* secret : secrets) {
            const ParamsPtr inner = MakeParams({{name, secret}, {L"n", Binary(ZQSTD::WideToUtf8(secret))}});
            const std::string text = Logged(
                MakeParams({{name, secret}, {L"list", Array({MakeParamsValue(inner), MakeStringValue(secret)})}}));
            EXPECT_EQ(text.find("planted"), std::string::npos) << text;
            EXPECT_EQ(text.find(ZQSTD::WideToUtf8(ZQSTD::Bin2HexW("planted", 7))), std::string::npos) << text;
            EXPECT_NE(text.find("+---" + ZQSTD::WideToUtf8(name) + " = (STRING_T)*\n"), std::string::npos) << text;
            EXPECT_NE(text.find("+---n = BINARY_T *\n"), std::string::npos) << text;
        }
    }
    // What the connection data and a server's properties name is shown, and so are numbers and truth values.
    const ParamsPtr connection = MakeParams({{L"ZQDBCON_DBTYPE", L"POSTGRES"},
                                             {L"ZQDBCON_HOST", L"db1.example"},
                                             {L"ZQDBCON_PORT", 5432},
                                             {L"ZQDBCON_DB", L"inventory"},
                                             {L"ZQDBCON_LOGIN2", L"report"},
                                             {L"ZQDBCON_LOGIN", false},
                                             {L"ZQDBCON_SCHEMA", L"sales"},
                                             {L"ZQDBCON_PASSWORD", L"planted"},
                                             {L"Edition", L"Developer Edition"},
                                             {L"Retries", 3},
                                             {L"Verbose", true}});
    const std::string text = Logged(MakeParams({{L"ZQSRV_CONNECTION_DATA", connection}}));
    EXPECT_EQ(text.find("planted"), std::string::npos) << text;
    for (const char* shown :
         {"+---ZQDBCON_DBTYPE = (STRING_T)\"POSTGRES\"\n", "+---ZQDBCON_HOST = (STRING_T)\"db1.example\"\n",
          "+---ZQDBCON_PORT = (INT_T)5432\n", "+---ZQDBCON_DB = (STRING_T)\"inventory\"\n",
          "+---ZQDBCON_LOGIN2 = (STRING_T)\"report\"\n", "+---ZQDBCON_LOGIN = (BOOL_T)false\n",
          "+---ZQDBCON_SCHEMA = (STRING_T)\"sales\"\n", "+---ZQDBCON_PASSWORD = <sensitive data>\n",
          "+---Edition = (STRING_T)\"Developer Edition\"\n", "+---Retries = (INT_T)3\n",
          "+---Verbose = (BOOL_T)true\n"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << text;
}

TEST(LoggerWithoutModule, TracesItsOwnFailure) {
    const support::TraceCapture trace;
    ZQPARLOG_LogParams(3, kModule, nullptr);
    EXPECT_TRUE(trace.Contains("ZQPARLOG_LogParams3")) << trace.Text();
}

}  // namespace
}  // namespace ZQPAR
