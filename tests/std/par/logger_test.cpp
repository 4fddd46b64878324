#include "std/par/logger.h"

#include <sstream>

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
              "    +---a = (STRING_T)\"я😀\"\n"
              "    +---b = (BOOL_T)true\n"
              "    +---c = (INT_T)-2\n"
              "    +---d = (LONG_T)72623859790382856\n"
              "    +---e = (DATE_TIME_T)01-07-2020 12:00:00\n"
              "    +---f = (DATE_T)2020-07-01\n"
              "    +---g = BINARY_T (size = 3): 01ABFF\n"
              "    +---h = (FLOAT_T)1.5\n"
              "    +---i = (DOUBLE_T)-0.25\n"
              "    +---j (PARAMS_T)\n"
              "    |   +---k (PARAMS_T) <null> \n"
              "    +---l (ARRAY_T)\n"
              "        +---0 = <null>\n"
              "        +---1 = (INT_T)7\n");
    EXPECT_EQ(
        Logged(MakeParams({{L"b", Binary(std::string(129, 'D'))}, {L"s", L"%d\n2"}, {L"t", -1, Value::DATE_TIME_T}})),
        "+--- (PARAMS_T)\n    +---b = BINARY_T (size = 129): " + std::string(256, '4') +
            "...\n    +---s = (STRING_T)\"%d\n2\"\n    +---t = (DATE_TIME_T)<null> (-1)\n");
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
    for (const wchar_t* name : {L"Name", L"Port", L"Host"})
        EXPECT_NE(Logged(MakeParams({{name, L"shown"}})).find("shown"), std::string::npos) << name;
    // A text that holds a secret of its own keeps the rest readable.
    EXPECT_NE(Logged(MakeParams({{L"Options", L"host=db password=hunter2 port=5"}}))
                  .find("(STRING_T)\"host=db password=*** port=5\""),
              std::string::npos);
    EXPECT_NE(Logged(MakeParams({{L"ZQDBCON_LOGIN2", L"app:hunter2@db"}})).find("(STRING_T)\"app:***@db\""),
              std::string::npos);
}

TEST(LoggerWithoutModule, TracesItsOwnFailure) {
    const support::TraceCapture trace;
    ZQPARLOG_LogParams(3, kModule, nullptr);
    EXPECT_TRUE(trace.Contains("ZQPARLOG_LogParams3")) << trace.Text();
}

}  // namespace
}  // namespace ZQPAR
