/*
 * Runs chained statements, a killed session and connection ageing against live servers, and checks
 * what callers of the connection see. The query tests reduce a chain of result sets to its first
 * cells, so that the two result modes can be compared as plain lists. Failures are compared by
 * error code, and the fixture's shared connection must still work after them. Ageing runs on a
 * frozen clock, so no test waits for real time.
 */
#include "server/db/backend/connection.h"
#include "server/db/mysql/connection.h"
#include "server/db/mysql/factory.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mariadb_server.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using suite::RecordsetPtr;

/// The first cell of each result set of the chain; an empty chain holds no result set.
std::vector<std::wstring> FirstCells(RecordsetPtr records) {
    std::vector<std::wstring> cells;
    // Probing the head first turns a chain without result sets into an empty list. The loop alone
    // would throw here, because a closed recordset is still a non-null pointer.
    if (support::CodeOf([&] { records->Fields(); }) == ERR_RECORDSET_CLOSED)
        return cells;
    for (; records; records = records->GetNextRecordset())
        cells.push_back(records->Fields()->Item(0)->GetWstring());
    return cells;
}

class Execution : public suite::Connected {};

TEST_F(Execution, TheDefaultKindKeepsTheFirstStatementsResultOnly) {
    using Cells = std::vector<std::wstring>;
    // `first` is expected from kRsDefault and `all` from kAllResults. In "SET @x = 1; SELECT 'b'"
    // the SET takes the first place, so the default mode yields nothing, while the full mode
    // passes over it and yields b.
    const struct {
        const wchar_t* text;
        Cells first, all;
    } cases[] = {
        {L"SELECT 'a'; SELECT 'b'", {L"a"}, {L"a", L"b"}},
        {L"SET @x = 1; SELECT 'b'", {}, {L"b"}},
        {L"SET @x = 1", {}, {}},
        {L"SELECT 'a'; SET @x = 2; SELECT 'c'", {L"a"}, {L"a", L"c"}},
    };
    for (const auto& [text, first, all] : cases) {
        EXPECT_EQ(FirstCells(m_connection->ExecuteQuery(text, kRsDefault)), first) << text;
        EXPECT_EQ(FirstCells(m_connection->ExecuteQuery(text, kAllResults)), all) << text;
    }
    // With dbic_rs_no the caller gets a null pointer, not a closed recordset.
    EXPECT_FALSE(m_connection->ExecuteQuery(L"SELECT 'a'; SELECT 'b'", dbic_rs_no));
}

TEST_F(Execution, AConnectionWhoseRollbackProbeGetsNoAnswerIsBroken) {
    // A connection of its own is sacrificed, since the fixture's one is needed alive further down.
    const suite::InnerPtr victim = Connect(m_factory);
    EXPECT_EQ(support::CodeOf([&] { victim->ExecuteQuery(L"KILL CONNECTION CONNECTION_ID()", dbic_rs_no); }),
              ERR_CONNECTION_BROKEN);
    EXPECT_FALSE(victim->CheckConnection(false));

    // A statement that fails on a live session leaves it usable.
    EXPECT_NE(support::CodeOf([&] { m_connection->ExecuteQuery(L"SELECT * FROM no_such_table", dbic_rs_no); }), 0);
    EXPECT_TRUE(m_connection->CheckConnection(false));
}

TEST_F(Execution, AMySql80ConnectionLivesHalfAnHourAndAnyOtherTwoHours) {
    support::MariaDbServer pretending({.settings = {"--version=8.0.20"}});
    const struct {
        ZQPAR::ParamsPtr data;
        // Half an hour is 30 * 60 * 1000 = 1'800'000 ms.
        ServerKind kind;
        uint32_t lifetimeMs;
    } cases[] = {
        {pretending.ConnectionData(), ServerMySql, 1'800'000},
        {suite::Subject().connectionData(), ServerMariaDb, kConnectionLifetimeMs},
    };
    for (const auto& [data, expectedKind, lifetimeMs] : cases) {
        const auto factory = CreateFactory(data);
        int32_t major = 0, minor = 0, kind = 0;
        factory->GetServerVersion(major, minor, kind);
        ASSERT_EQ(kind, expectedKind);
        if (kind == ServerMySql) {
            ASSERT_EQ(std::to_string(major) + '.' + std::to_string(minor), "8.0");
        }
        // The clock is frozen before the connection is made, so that real time spent connecting
        // cannot add to its age.
        support::FrozenClock clock;
        const suite::InnerPtr connection = Connect(factory);
        clock.Skip(lifetimeMs);
        // The limit itself still counts as young: at 1'800'000 ms the connection is kept, at
        // 1'800'001 ms it is due for replacement.
        EXPECT_FALSE(connection->IfTimeToRecreate()) << major << '.' << minor << " kind " << kind;
        clock.Skip(1);
        EXPECT_TRUE(connection->IfTimeToRecreate()) << major << '.' << minor << " kind " << kind;
    }
}

}  // namespace
}  // namespace ZQDBMYSQL
