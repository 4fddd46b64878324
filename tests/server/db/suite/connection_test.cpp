/*
 * Checks a backend's bare connections and their factory, without any pool: error reports, text
 * encodings, detection of killed sessions, wear, secrecy of the password and default limits. The
 * same tests serve several backends, and Subject() supplies what differs between them. The fixture
 * has already opened one connection when a test body starts; tests that need a victim or an idle
 * bystander open a second from the same factory.
 */
#include "server/db/connection_data.h"
#include "std/base/shutdown.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace suite {
namespace {

using testing::HasSubstr;
using testing::Not;

using Connections = Connected;

TEST_F(Connections, AFailedStatementIsReportedAndLeavesTheConnectionUsable) {
    const support::ReportCapture reports;
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { Execute(L"SELECT * FROM no_such_\u00E9"); });
    ASSERT_TRUE(ZQERR::IsError(error, ZQDB::kModule, ZQDB::ERR_GENERIC));
    EXPECT_THAT(ZQSTD::WideToUtf8(error->GetMsg()), HasSubstr("no_such_\u00E9"));
    ASSERT_EQ(reports.All().size(), 1u);
    EXPECT_THAT(reports.All()[0].text, testing::StartsWith(Subject().errorReport));
    EXPECT_EQ(reports.All()[0].severity, ZQSTD::SeverityError);
    EXPECT_TRUE(m_connection->CheckConnection(false));
    EXPECT_EQ(Select(L"42")->GetInt(), 42);
}

TEST_F(Connections, TakeWideOrNarrowTextButNoMalformedOne) {
    const auto lowLevel = ZQSTD::QueryAs<ZQDBLL::DbLowLevelInnerConnection>(m_connection);
    EXPECT_FALSE(m_connection->ExecuteQuery(L"SELECT 1", ZQDB::dbic_rs_no));
    // Half of a surrogate pair has no valid encoding, so the text is refused rather than altered.
    EXPECT_ERROR(ZQSTD::ErrBadUnicode, Select(L"'\xD800'"));
    if (!Subject().narrowText) {
        EXPECT_ERROR(ZQSTD::ErrNotImplemented, lowLevel->ExecuteQuery("SELECT 1", kAllResults));
        return;
    }
    // 301 characters but 303 bytes in UTF-8, so a length counted in characters would cut the end
    // off.
    const std::string longText = std::string(300, 'x') + "\u4E2D";
    const std::string query = "SELECT '" + longText + "'";
    EXPECT_EQ(lowLevel->ExecuteQuery(query.c_str(), kAllResults)->Fields()->Item(0)->GetUtf8View(), longText);
    EXPECT_FALSE(lowLevel->ExecuteQuery("SELECT 1", ZQDB::dbic_rs_no));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, lowLevel->ExecuteQuery(nullptr, kAllResults));
    EXPECT_ERROR(ZQSTD::ErrNotImplemented, lowLevel->CreateServerSideRs(L"SELECT 1", 1));
}

TEST_F(Connections, OnlyTheDeepCheckFindsASessionKilledWhileIdle) {
    const InnerPtr victim = Connect(m_factory);
    EXPECT_TRUE(victim->CheckConnection(true));
    m_connection->KillSession(victim->GetSessionId());
    // The shallow check does not ask the server and still answers true. The deep one does, and is
    // repeated because a killed session may take a moment to end.
    EXPECT_TRUE(victim->CheckConnection(false));
    EXPECT_TRUE(support::WaitUntil([&] { return !victim->CheckConnection(true); }));
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, Select(victim, L"1"));
    EXPECT_FALSE(victim->CheckConnection(false));
    EXPECT_TRUE(m_connection->CheckConnection(true));
}

TEST_F(Connections, WearOutByUseAndByAge) {
    const InnerPtr idle = Connect(m_factory);
    int uses = 0;
    // Even an empty statement counts as a use. The cap of 5000 ends the loop if the connection
    // never asks to be recreated.
    for (; uses < 5000 && !m_connection->IfTimeToRecreate(); ++uses)
        Execute(L"");
    EXPECT_NEAR(uses, Subject().commandsBeforeRecreate, 3);

    support::FakeClock clock;
    // The idle connection is older than the fake clock, since the loop above ran in real time.
    // Stopping at 7,000,000 ms leaves 200 seconds for that; the second sleep brings the total to
    // 7,200,001 ms, just over two hours.
    ZQSTD_Sleep(7'000'000);
    EXPECT_FALSE(idle->IfTimeToRecreate());
    ZQSTD_Sleep(200'001);
    EXPECT_TRUE(idle->IfTimeToRecreate());
}

TEST_F(Connections, NoPasswordReachesADescriptionAnErrorOrTheTrace) {
    const support::TraceCapture trace;
    const ZQPAR::ParamsPtr data = Subject().connectionData();
    // Six characters suffice to find a shortened password too, and the mistyped one below starts
    // with the same six. The account needs a password, as an empty string would be found in any
    // text.
    const std::string password = ZQSTD::WideToUtf8(ZQPAR::GetStringValue(data, ZQDBCON_PASSWORD)).substr(0, 6);
    EXPECT_THAT(ZQSTD::WideToUtf8(CreateFactory(data)->GetConnectionString()), Not(HasSubstr(password)));

    data->ReplaceValue(ZQDBCON_PASSWORD, ZQPAR::MakeStringValue(ZQSTD::Utf8ToWide(password + "-mistyped")));
    // The factory logs in while it is being created, so the refusal comes from here and not from a
    // later connection.
    const ZQERR::ErrorPtr refusal = support::ErrorOf([&] { CreateFactory(data); });
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->GetId() == ZQDB::ERR_NO_ACCESS || refusal->GetSubcode() == ZQDB::kSubcodeLoginRefused);
    EXPECT_THAT(ZQSTD::WideToUtf8(refusal->GetMsg()), Not(HasSubstr(password)));
    EXPECT_FALSE(trace.Contains(password));
}

TEST_F(Connections, TheFactoryOffersLimitsValuesAndLiteralsThatKeepItAlive) {
    ZQDB::limits_t limits;
    m_factory->GetDefaultLimits(limits);
    EXPECT_THAT(limits,
                testing::FieldsAre(20, 10, Subject().maxOrdinaryConnections, 3, ZQDB::limits_t().m_ulConIdleQuantum));
    // The same factory now gives another maximum, so the variable is read at each call and not
    // kept from its creation.
    const support::ScopedEnv unitTest("ZQVT_UNIT_TEST", "1");
    m_factory->GetDefaultLimits(limits);
    EXPECT_EQ(limits.m_nMaxOrdinalConnections, 50);

    EXPECT_ERROR(ZQSTD::ErrBadParameter, CreateFactory(nullptr));
    m_factory.Release();
    EXPECT_TRUE(ZQSTD::QueryAs<ZQDB::DbLiterals>(m_literals));
    EXPECT_TRUE(ZQSTD::QueryAs<ZQDB::DbValueFactory>(m_literals)->CreateValue()->IsNull());
}

}  // namespace
}  // namespace suite
