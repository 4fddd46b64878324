#include "server/srvinst/server_flags.h"
#include "std/base/shutdown.h"
#include "tests/server/db/storage_fixture.h"
#include "tests/support/network.h"

namespace ZQDB {
namespace {

class StorageSetUp : public StorageFixture {
protected:
    static ZQSTD::CAutoPtr<DbConnStorage> Create(ZQPAR::Params* data) {
        ZQSTD::CAutoPtr<DbConnStorage> storage;
        DoCreateDbConnStorage(data, storage.Out());
        return storage;
    }

    ZQPAR::ParamsPtr DataWith(const wchar_t* name, ZQPAR::Value* value) const {
        ZQPAR::ParamsPtr data = ConnectionData();
        data->ReplaceValue(name, value);
        return data;
    }

    size_t Attempts() const { return m_trace.Count("Starting ZQDB::DbConnStorageImpl::Create"); }

    support::TraceCapture m_trace;
};

TEST_F(StorageSetUp, MakesASingleConnectionStorageAndReportsTheServer) {
    ZQSRV::SaveServerFlag(L"ZQSRV_DB_SQLSRV_CONNORD_MAX", 500);
    const support::ReportCapture reports;
    const ZQPAR::ParamsPtr data = ConnectionData();
    const auto storage = Create(data);

    const int version = std::stoi(m_server.Sql("SHOW server_version_num"));
    ASSERT_EQ(reports.From(kModule).size(), 1U);
    EXPECT_EQ(reports.From(kModule)[0].text,
              "PostgreSQL " + std::to_string(version / 10'000) + "." + std::to_string(version % 10'000));
    EXPECT_EQ(ZQSTD::QueryAs<DbConnStorageLimits>(storage)->GetLimit(LimitOrdinary), 1);
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, Lease(ZQSTD::QueryAs<DbInnerConnStorage>(storage), DBCT_CATEGORY_GUI));
    EXPECT_EQ(storage->GetModuleBuildNumber() >> 48, 1U);
    EXPECT_EQ(data->Compare(ConnectionData()), 0);

    storage->Destroy();
    EXPECT_ERROR(ZQSTD::ErrUnavailable, storage->CreateValue());
    EXPECT_ERROR(ZQSTD::ErrUnavailable, storage->CheckDB());
    EXPECT_EQ(m_clock.SkippedMs(), 0U);
    EXPECT_FALSE(m_trace.Contains("s3cret"));
}

TEST_F(StorageSetUp, TriesFourTimesInSilenceButNotAfterARefusedLogin) {
    struct Case {
        const wchar_t* name;
        ZQPAR::ValuePtr value;
        int code;
        size_t attempts;
    };
    const Case cases[] = {
        {ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()), ERR_CONNECTION_BROKEN, 4},
        {ZQDBCON_PASSWORD, ZQPAR::MakeStringValue(L"wrong"), ERR_CONNECTION_BROKEN, 1},
        {ZQDBCON_DBTYPE, ZQPAR::MakeStringValue(L"postgres"), ZQSTD::ErrAssertionFailed, 4},
        {ZQDBCON_DBTYPE, ZQPAR::MakeIntValue(4), ZQPAR::ErrWrongType, 4},
    };
    const support::ReportCapture reports;
    for (const Case& c : cases) {
        const size_t attemptsBefore = Attempts();
        const uint64_t pausedBefore = m_clock.SkippedMs();
        EXPECT_ERROR(c.code, Create(DataWith(c.name, c.value))) << c.name;
        EXPECT_EQ(Attempts() - attemptsBefore, c.attempts) << c.name;
        EXPECT_GE(m_clock.SkippedMs() - pausedBefore, (c.attempts - 1) * 2'000);
        EXPECT_LE(m_clock.SkippedMs() - pausedBefore, (c.attempts - 1) * 20'000);
    }
    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(ZQSTD_GetGlobalReporter(), &reports);
}

TEST_F(StorageSetUp, HandsTheTlsFlagsToTheBackend) {
    const support::ScopedEnv oneAttempt("ZQVT_UNIT_TEST", "1");
    ZQSRV::SaveServerFlag(ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN, 1);
    EXPECT_THAT(ZQSTD::WideToUtf8(support::MessageOf([&] { Create(ConnectionData()); })), testing::HasSubstr("SSL"));
    EXPECT_EQ(Attempts(), 1U);
}

TEST_F(StorageSetUp, AShutdownEndsTheAttempts) {
    class ShutdownInPause : public ZQSTD::TickCount {
        uint64_t GetTicks64() override { return 0; }
        bool Skip(uint32_t) override { return ZQSTD_SetShutdownFlag(), true; }
    };
    EXPECT_EQ(InChild([&] {
                  ShutdownInPause clock;
                  ZQSTD::SetTickSource(&clock);
                  EXPECT_ERROR(ERR_CONNECTION_BROKEN,
                               Create(DataWith(ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()))));
                  EXPECT_ERROR(ZQSTD::ErrUnavailable, Create(ConnectionData()));
                  ZQSTD_TraceFlush();
                  EXPECT_EQ(Attempts(), 1U);
              }),
              0);
}

TEST_F(StorageSetUp, APooledStorageTakesItsLimitsFromTheBackendAndTheFlags) {
    ZQSRV::SaveServerFlag(L"ZQSRV_DB_SQLSRV_CONNORD_MAX", 2);
    Open(StorageMode::Pooled);
    EXPECT_TRUE(m_trace.Contains(
        "m_nMaxGuiConnections=20, m_nMaxLongWorkers=10, m_nMaxOrdinalConnections=2, m_nMinOrdinalConnections=2"));
}

}  // namespace
}  // namespace ZQDB
