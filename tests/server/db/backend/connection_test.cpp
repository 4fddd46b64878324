#include "server/db/backend/connection.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace ZQDB {
namespace {

constinit BackendModule g_worn{.name = L"ZQDBWORN", .valueTypeName = "ZQDBWORN::Value"};

/// The bookkeeping alone: every statement and every transaction step is one use, and the server is never asked.
class WornConnection : public BackendConnection {
public:
    explicit WornConnection(uint32_t lifetimeMs) : BackendConnection(g_worn, lifetimeMs) {}

    ZQSTD::CAutoPtr<DbRecordset> ExecuteQuery(const std::wstring& /*wstrCommand*/, int32_t /*nRsType*/) override {
        CountUse();
        return {};
    }

    using BackendConnection::ExecuteQuery;

private:
    ZQSTD::CAutoPtr<DbPreparedStmt> DoCreatePreparedStatement(const wchar_t*, const prepstmt_props_t&) override {
        ZQSTD_THROW(ZQSTD::ErrNotImplemented);
    }
    void BeginOnServer() override {}
    void EndOnServer(bool /*bCommit*/) override {}
    bool Ping() override { return true; }
    ServerTransaction LearnedTransaction() override { return ServerTransaction::kNone; }
    LeftOpenRollback RollBackLeftOpen() override { return {}; }
};

constexpr uint32_t kLifetimeMs = 1'800'000;

TEST(ConnectionWear, TheFourThousandAndFirstUseMakesItOld) {
    const support::FrozenClock clock;
    const auto connection = ZQSTD::MakeObject<WornConnection>(kLifetimeMs);
    connection->TransBegin();
    connection->TransEnd(true);
    for (int uses = 2; uses < 4000; ++uses)
        connection->ExecuteQuery(L"", dbic_rs_no);
    EXPECT_FALSE(connection->IfTimeToRecreate()) << "4,000 uses";
    connection->ExecuteQuery(L"", dbic_rs_no);
    EXPECT_TRUE(connection->IfTimeToRecreate()) << "4,001 uses";
}

TEST(ConnectionWear, AConnectionIsOldOneMillisecondAfterItsLifetime) {
    support::FrozenClock clock;
    const auto connection = ZQSTD::MakeObject<WornConnection>(kLifetimeMs);
    clock.Skip(kLifetimeMs);
    EXPECT_FALSE(connection->IfTimeToRecreate());
    clock.Skip(1);
    EXPECT_TRUE(connection->IfTimeToRecreate());
    EXPECT_FALSE(ZQSTD::MakeObject<WornConnection>(kLifetimeMs)->IfTimeToRecreate()) << "a new one is young";
}

}  // namespace
}  // namespace ZQDB
