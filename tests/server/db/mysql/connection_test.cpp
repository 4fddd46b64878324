#include <thread>

#include "server/db/connection_data.h"
#include "server/db/mysql/factory.h"
#include "server/db/sql_pst.h"
#include "server/db/storage_impl.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/network.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using support::MariaDbServer;

class MariaDb : public suite::Connected {
protected:
    ZQPAR::ParamsPtr DataWith(std::initializer_list<ZQPAR::param_entry_t> changes) const {
        const ZQPAR::ParamsPtr data = m_server.ConnectionData();
        data->CopyFrom(ZQPAR::MakeParams(changes));
        return data;
    }

    /// A server error with this number, raised by one statement.
    static std::wstring Signal(int number) {
        return ZQSTD::Format(L"SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = %d, MESSAGE_TEXT = 'raised \u00E9'", number);
    }

    int64_t Count(const std::wstring& where) const { return Select(L"COUNT(*) FROM t WHERE " + where)->GetLongLong(); }

    MariaDbServer& m_server = MariaDbServer::Shared();
};

TEST_F(MariaDb, SetsTheSessionUp) {
    EXPECT_EQ(Select(L"@@session.tx_isolation")->GetWstring(), L"READ-COMMITTED");
    EXPECT_EQ(Select(L"@@session.max_sp_recursion_depth")->GetInt(), 100);
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Select(L"@@character_set_client")->GetWstring(), L"utf8mb4");
    EXPECT_EQ(Select(L"CONNECTION_ID()")->GetLongLong(), m_connection->GetSessionId());
    EXPECT_EQ(Select(L"'\U0001F600'")->GetWstring(), L"\U0001F600");
}

TEST_F(MariaDb, ClassifiesErrorsByTheirNumber) {
    const std::pair<int, int> cases[] = {
        {1213, ErrDeadlock},         {1205, ErrDeadlock},          {1045, ErrNoAccess},
        {1044, ErrNoAccess},         {1037, ErrServerOutOfMemory}, {1064, ErrGeneric},
        {1152, ErrConnectionBroken}, {1064, ErrConnectionBroken},  // Once broken, always broken.
    };
    for (const auto& [number, code] : cases) {
        const support::ReportCapture reports;
        const ZQERR::ErrorPtr error = support::ErrorOf([&] { Execute(Signal(number)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetId(), code) << number;
        EXPECT_EQ(error->GetSubcode(), number);
        EXPECT_EQ(reports.From(L"ZQDBMYSQL").size(), code == ErrDeadlock ? 0u : 1u) << number;
        EXPECT_EQ(m_connection->CheckConnection(false), code != ErrConnectionBroken);
    }
}

TEST_F(MariaDb, AnErrorQuotesTheServerInUnicode) {
    EXPECT_EQ(support::MessageOf([&] { Execute(Signal(1064)); }), L"Generic db error: \"1064, 'raised \u00E9'\"");
}

TEST_F(MariaDb, ADeadlockOrAnUnclosedTransactionIsRolledBack) {
    CreateTable(L"n INT");
    m_connection->TransBegin();
    Execute(L"INSERT INTO t VALUES (1)");
    const support::ReportCapture reports;
    EXPECT_ERROR(ErrDeadlock, Execute(Signal(1213)));
    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Count(L"n = 1"), 0);
    m_connection->TransEnd(false);

    const support::TraceCapture trace(3);
    Execute(L"SET autocommit = 0; INSERT INTO t VALUES (2)");
    EXPECT_ERROR(ErrGeneric, Execute(Signal(1064)));
    EXPECT_TRUE(trace.Contains("UNCLOSED TRANSACTION DETECTED !!! Rolling back the transaction"));
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Count(L"n = 2"), 0);
}

TEST_F(MariaDb, OnlyATextWhoseFirstStatementFailedOutsideATransactionMayRunAgain) {
    CreateTable(L"n INT");
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"", true},
        {L"INSERT INTO t VALUES (1); ", false},
        {L"SELECT 1; ", false},
    };
    for (const auto& [before, isSafe] : cases) {
        EXPECT_ERROR(ErrDeadlock, Execute(before + Signal(1213)));
        EXPECT_EQ(m_connection->IsRerunSafe(), isSafe) << before;
    }
    Execute(L"START TRANSACTION");
    EXPECT_ERROR(ErrDeadlock, Execute(Signal(1205)));
    EXPECT_FALSE(m_connection->IsRerunSafe());
    m_connection->TransBegin();
    EXPECT_ERROR(ErrDeadlock, Execute(Signal(1205)));
    EXPECT_FALSE(m_connection->IsRerunSafe());
    m_connection->TransEnd(false);
    EXPECT_EQ(Count(L"n = 1"), 1);
}

/// Through the layer's connection, which runs a text again after a conflict when that is safe.
TEST_F(MariaDb, ALockedRowIsWaitedForWithoutRepeatingCommittedStatements) {
    CreateTable(L"n INT PRIMARY KEY");
    Execute(L"INSERT INTO t VALUES (1)");
    const ZQSTD::CAutoPtr<DbConnStorageImpl> storage =
        ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
    storage->Create(m_server.ConnectionData());
    ZQSTD::CAutoPtr<DbConnection> layer;
    storage->AcquireDbConnection(kCategoryOrdinary, layer.Out(), kNoTimeout);
    layer->ExecuteCommand(L"SET SESSION innodb_lock_wait_timeout = 1");

    const support::FakeClock clock;
    m_connection->TransBegin();
    Execute(L"SELECT * FROM t WHERE n = 1 FOR UPDATE");
    EXPECT_ERROR(ErrDeadlock, layer->ExecuteCommand(L"INSERT INTO t VALUES (5); UPDATE t SET n = 2 WHERE n = 1"));
    EXPECT_EQ(Count(L"n = 5"), 1);

    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
        m_connection->TransEnd(true);
    });
    layer->ExecuteCommand(L"UPDATE t SET n = 2 WHERE n = 1");
    holder.join();
    EXPECT_GE(clock.SkippedMs(), 100u);
    EXPECT_EQ(Count(L"n = 2"), 1);
    layer.Release();
    storage->Destroy();
}

TEST_F(MariaDb, ARefusedLoginIsRefusedAtOnceAndAnAbsentServerCannotBeReached) {
    const support::TraceCapture trace(1);
    const ZQERR::ErrorPtr refused = support::ErrorOf([&] { CreateFactory(DataWith({{ZQDBCON_PASSWORD, L"wrong"}})); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetId(), ErrNoAccess);
    EXPECT_EQ(refused->GetSubcode(), 1045);
    EXPECT_EQ(trace.Count("mysql_real_connect"), trace.Count("szwLastStatement='mysql_real_connect'"));

    const ZQERR::ErrorPtr absent = support::ErrorOf([&] {
        CreateFactory(DataWith({{ZQDBCON_PORT, support::FreePort()}}));
    });
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->GetId(), ErrCannotConnect);
    EXPECT_EQ(absent->GetSubcode(), 2002);
    EXPECT_FALSE(trace.Contains("SELECT @@session.autocommit"));

    const suite::InnerPtr local = Connect(CreateFactory(DataWith({{ZQDBCON_HOST, L"localhost"}})));
    EXPECT_EQ(Select(local, L"1")->GetInt(), 1) << "over TCP, on the given port";
}

TEST_F(MariaDb, AMoveBeyondTheEndStaysThere) {
    const suite::RecordsetPtr records = Query(L"SELECT 1 UNION ALL SELECT 2");
    records->MoveNext();
    records->MoveNext();
    EXPECT_TRUE(records->DbEOF());
    records->MoveNext();
    EXPECT_TRUE(records->DbEOF());
    records->MovePrevious();
    EXPECT_EQ(records->Fields()->Item(0)->GetInt(), 2);
}

TEST_F(MariaDb, RefusesWhatItCannotReadAndKeepsRefusing) {
    CreateTable(L"d DATE, ts TIMESTAMP NULL, y YEAR, b BIT(3), m MEDIUMINT, g POINT, z DATETIME");
    Execute(L"SET sql_mode = ''");
    Execute(
        L"INSERT INTO t VALUES ('2021-03-04', '2021-03-04 05:06:07', 2021, b'101', 7, POINT(1, 2), "
        L"'0000-00-00 00:00:00')");
    const auto row = Query(L"SELECT * FROM t")->Fields();
    for (int column = 0; column < row->Count(); ++column) {
        const suite::ValuePtr value = row->Item(column);
        const std::wstring first = support::MessageOf([&] { value->GetType(); });
        EXPECT_THAT(first, testing::HasSubstr(column < 6 ? L"Unsupported type" : L"Invalid datatime")) << column;
        EXPECT_EQ(support::MessageOf([&] { value->GetType(); }), first) << "never NULL the second time";
    }
    const auto cast = Query(L"SELECT CAST(d AS DATETIME), CAST(ts AS DATETIME), y + 0, b + 0, m + 0 FROM t")->Fields();
    EXPECT_EQ(cast->Item(0)->GetTime(), 1'614'816'000);
    EXPECT_EQ(cast->Item(1)->GetTime(), 1'614'834'367);
    EXPECT_EQ(cast->Item(2)->GetInt(), 2021);
    EXPECT_EQ(cast->Item(3)->GetInt(), 5);
    EXPECT_EQ(cast->Item(4)->GetInt(), 7);
}

TEST_F(MariaDb, TheFactoryTellsTheVersionAndWarnsOfSmallSettings) {
    const support::TraceCapture trace(1);
    const support::ReportCapture reports;
    const auto factory = CreateFactory(m_server.ConnectionData());
    int32_t major = 0, minor = 0, kind = 0;
    factory->GetServerVersion(major, minor, kind);
    EXPECT_EQ(std::to_string(major) + '.' + std::to_string(minor),
              m_server.Sql("SELECT SUBSTRING_INDEX(VERSION(), '.', 2)"));
    EXPECT_EQ(kind, ServerMariaDb);
    EXPECT_TRUE(trace.Contains("MYSQL: innodb_buffer_pool_size='33554432'"));
    EXPECT_TRUE(trace.Contains("Version DBMS is supported"));

    factory->ReportEvents();
    std::vector<std::string> warnings;
    for (const auto& event : reports.From(L"ZQDBMYSQL"))
        warnings.push_back(event.text);
    EXPECT_THAT(warnings, testing::Contains("MySQL configuration: Wrong variable value: 'join_buffer_size' = "
                                            "'262144'; Expected min = '104857600'"));
    EXPECT_TRUE(trace.Contains("table_open_cache_instances : "));
    EXPECT_THAT(warnings, testing::Not(testing::Contains(testing::HasSubstr("innodb_thread_concurrency"))));
    EXPECT_THAT(warnings, testing::Not(testing::Contains(testing::HasSubstr("max_connections"))));
}

TEST_F(MariaDb, TheFactoryHandsOutItsCatalogue) {
    const ZQSTD::CAutoPtr<ZQDBPST::DbSqlPst> catalogue = m_literals->GetSqlPst();
    ASSERT_TRUE(catalogue);
    m_factory.Release();
    EXPECT_TRUE(ZQSTD::QueryAs<ZQDB::DbInnerConnectionFactory>(catalogue)) << "the catalogue keeps its factory";
}

TEST(MySqlVersions, AcceptTheSupportedServers) {
    const std::tuple<uint32_t, ServerKind, bool> cases[] = {
        {50730, ServerMySql, true},     {80020, ServerMySql, true},  {50059, ServerMySql, false},
        {80100, ServerMySql, false},    {50060, ServerMySql, true},  {100406, ServerMariaDb, true},
        {110200, ServerMariaDb, false}, {50600, ServerGoogle, true}, {50500, ServerGoogle, false},
    };
    for (const auto& [version, kind, isAccepted] : cases)
        EXPECT_EQ(support::CodeOf([&] { CheckServerVersion(version, kind); }), isAccepted ? 0 : ErrServerVersion)
            << version;
    EXPECT_EQ(support::MessageOf([&] { CheckServerVersion(50059, ServerMySql); }),
              L"Unsupported DB server version: MySQL Server version is too old. At least version 5.0.60 is required..");
    EXPECT_EQ(VersionText(50022), L"5.0.22");
}

}  // namespace
}  // namespace ZQDBMYSQL
