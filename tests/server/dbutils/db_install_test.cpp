#include "server/dbutils/db_install.h"

#include <gtest/gtest.h>

#include "server/db/connection_data.h"
#include "server/db/storage.h"
#include "server/dbutils/connection_params.h"
#include "server/dbutils/db_helper.h"
#include "std/base/module.h"
#include "std/base/scope_exit.h"
#include "std/conv/conv.h"
#include "std/hstd/host_names.h"
#include "std/par/access.h"
#include "std/rpt/event_log_reporter.h"
#include "std/strings/strings.h"
#include "std/trc/tracer.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/postgres_server.h"
#include "tests/support/system_log.h"
#include "tests/support/trace_capture.h"

namespace ZQDBINST {
namespace {

using Server = support::PostgresServer;
using ZQPAR::MakeParams;

class ConnectionData : public testing::Test {
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
};

TEST_F(ConnectionData, EachServerTypeHasItsDefaults) {
    const std::pair<ConnectionSettings, ZQPAR::ParamsPtr> cases[] = {
        {{.password = L"of the account", .port = 7},
         MakeParams({{ZQDBCON_DBTYPE, L"MSSQLSRV"}, {ZQDBCON_HOST, L"."}, {ZQDBCON_DB, L"master"}})},
        {{L"MSSQLSRV", L"u", L"p", L"far.example", 7, L"d", L"s", L"t", ServerSource::CommandLine},
         MakeParams({{ZQDBCON_DBTYPE, L"MSSQLSRV"},
                     {ZQDBCON_HOST, L"far.example,7"},
                     {ZQDBCON_DB, L"d"},
                     {ZQDBCON_LOGIN2, L"u"},
                     {ZQDBCON_PASSWORD, L"p"},
                     {ZQDBCON_FROM_COMMAND_LINE, true}})},
        {{.serverType = L"MYSQL", .password = L"", .schema = L"s"},
         MakeParams({{ZQDBCON_DBTYPE, L"MYSQL"},
                     {ZQDBCON_HOST, L"localhost"},
                     {ZQDBCON_PORT, 3306},
                     {ZQDBCON_DB, L"mysql"},
                     {ZQDBCON_LOGIN2, L""}})},
        {{.serverType = L"POSTGRES", .login = L"u", .password = L"p", .schema = L"", .tablespace = L"t"},
         MakeParams({{ZQDBCON_DBTYPE, L"POSTGRES"},
                     {ZQDBCON_HOST, L"localhost"},
                     {ZQDBCON_PORT, 5432},
                     {ZQDBCON_DB, L"postgres"},
                     {ZQDBCON_LOGIN2, L"u"},
                     {ZQDBCON_PASSWORD, L"p"},
                     {ZQDBCON_TABLESPACE, L"t"}})},
    };
    for (const auto& [settings, expected] : cases) {
        expected->AddValue(ZQDBCON_LOGIN, ZQPAR::MakeBoolValue(false));
        EXPECT_EQ(BuildConnectionParams(settings)->Compare(expected), 0) << ZQPAR::GetStringValue(expected, ZQDBCON_DB);
    }
}

TEST_F(ConnectionData, SqlServerOnThisComputerIsADot) {
    std::wstring local;
    ZQSTD::GetHostDomainInfo(local);
    const std::pair<std::wstring, std::wstring> cases[] = {
        {ZQSTD::LowerCaseCopy(local), L"."},
        {ZQSTD::UpperCaseCopy(local) + L"\\Express", L".\\Express"},
        {local + L"2\\Express", local + L"2\\Express"},
        {local + L"\\a\\b", local + L"\\a\\b"},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(ZQPAR::GetStringValue(BuildConnectionParams({.host = host.c_str()}), ZQDBCON_HOST), expected);
}

TEST_F(ConnectionData, AnOldLoginMovesToItsNewName) {
    const auto old = MakeParams({{ZQDBCON_LOGIN, L"sa"}});
    const auto both = MakeParams({{ZQDBCON_LOGIN, L"sa"}, {ZQDBCON_LOGIN2, L"new"}});
    const std::pair<ZQPAR::ParamsPtr, ZQPAR::ParamsPtr> cases[] = {
        {old, MakeParams({{ZQDBCON_LOGIN, false}, {ZQDBCON_LOGIN2, L"sa"}})},
        {MakeParams(), MakeParams({{ZQDBCON_LOGIN, false}, {ZQDBCON_LOGIN2, L""}})},
        {both, both},
    };
    for (const auto& [data, expected] : cases)
        EXPECT_EQ(ZQDBUT::NormalizeConnectionData(data)->Compare(expected), 0);
    EXPECT_EQ(old->GetSize(), 1U);
}

class Facade : public ConnectionData {
protected:
    ~Facade() override { ZQDBINST_Destroy(); }

    int32_t Create(const char* user = Server::kUser, const char* password = Server::kPassword) const {
        using ZQSTD::Utf8ToWide;
        return ZQDBINST_Create(L"POSTGRES", Utf8ToWide(user).c_str(), Utf8ToWide(password).c_str(),
                               Utf8ToWide(Server::kHost).c_str(), m_server.Port(), nullptr, nullptr, nullptr, nullptr);
    }

    static int32_t Session() {
        return ZQDBINST_GetConnection()->ExecuteQuery(L"SELECT pg_backend_pid()")->Fields()->Item(0)->GetInt();
    }

    Server& m_server = Server::Shared();
    ZQSTD::ModuleScope m_db{ZQDB_Init, ZQDB_Deinit};
    support::FakeClock m_clock;
};

TEST_F(Facade, HoldsOneLockedConnectionWithoutAPauseOrATraceOfThePassword) {
    const support::TraceCapture trace;
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(ZQDBINST_GetConnection()->IsLocked(), 1);
    const int32_t first = Session();
    ASSERT_EQ(Create(), 0);
    EXPECT_NE(Session(), first);

    ZQDBINST_Destroy();
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, ZQDBINST_GetConnection());
    EXPECT_EQ(m_clock.SkippedMs(), 0U);
    EXPECT_FALSE(trace.Contains("s3cret"));
}

TEST_F(Facade, AFailureLeavesOnlyItsError) {
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(ZQDBINST_Create(L"OTHER", L"", L"", L"", 0, L"", L"", L"", L""), -ZQSTD::ErrNotPermitted);
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, ZQDBINST_GetConnection());

    EXPECT_EQ(Create(Server::kUser, ""), -ZQDB::ERR_CONNECTION_BROKEN);
    ASSERT_TRUE(ZQDBINST_GetLastError());
    EXPECT_EQ(ZQDBINST_GetLastError()->GetId(), ZQDB::ERR_CONNECTION_BROKEN);
    EXPECT_EQ(Create(), 0);
    EXPECT_FALSE(ZQDBINST_GetLastError());
}

TEST_F(Facade, NoPasswordReachesAnEventOrTheTraceAlsoWhenItIsRefused) {
    const support::SystemLog events;
    ZQSTD::SetupGlobalReporter(L"dbexec2");
    const ZQSTD::ScopeExit noReporter(ZQSTD::RemoveGlobalReporter);
    const support::TraceCapture trace;
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(Create(Server::kUser, "wrong 'pass\\word \xD0\xB6"), -ZQDB::ERR_CONNECTION_BROKEN);
    std::string reported;
    for (const std::string& event : events.Take())
        reported += event + '\n';
    EXPECT_NE(reported.find("PostgreSQL"), std::string::npos) << "the server is reported by its name";
    EXPECT_TRUE(trace.Contains("password authentication failed"));
    for (const char* secret : {"s3cret", "'pass", "word \xD0\xB6"})
        EXPECT_EQ((reported + trace.Text()).find(secret), std::string::npos) << secret;
}

/// Closes the database to new sessions at the moment when a storage has been created.
class RefuseAfterSetUp : public ZQSTD::TraceQueueSink {
    void Write(int, const wchar_t* line) override {
        if (std::wstring_view(line).find(L"...ZQDB::DoCreateDbConnStorage") != std::wstring_view::npos)
            Server::Shared().Sql("ALTER DATABASE postgres ALLOW_CONNECTIONS false");
    }
    void Flush() override {}
};

TEST_F(Facade, AServerThatGoesAwayBeforeTheFirstLockIsAnOrdinaryFailure) {
    // In a child, as this also asks the process to shut down.
    support::Child child([this] {
        const support::TraceCapture trace;
        ZQSTD::TraceInfo::Instance().SetQueueSink(ZQSTD::MakeObject<RefuseAfterSetUp>());
        return Create() == -ZQDB::ERR_CONNECTION_BROKEN ? 0 : 100;
    });
    EXPECT_EQ(child.Wait(), 0);
    m_server.Sql("ALTER DATABASE postgres ALLOW_CONNECTIONS true");
}

TEST_F(Facade, ALostConnectionIsNotReplacedOnlyToBeClosed) {
    ASSERT_EQ(Create(), 0);
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN,
                 ZQDBINST_GetConnection()->ExecuteCommand(L"SELECT pg_terminate_backend(pg_backend_pid())"));
    EXPECT_ERROR(ZQDB::ERR_CONNECTION_BROKEN, Session());
    ZQDBINST_Destroy();
    EXPECT_EQ(m_clock.SkippedMs(), 0U);
    EXPECT_EQ(Create(), 0);
}

}  // namespace
}  // namespace ZQDBINST
