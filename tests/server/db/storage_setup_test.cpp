/*
 * Checks how a storage is made from connection data and server flags: the number of attempts and
 * the pauses between them, which errors end them early, and how limits and TLS settings reach the
 * backend. Creation runs through DoCreateDbConnStorage, while the trace supplies the attempts and
 * the fake clock the time paused. Servers that are full, unreachable, unknown by name or strict
 * about certificates stand for the failures. Tests that raise the shutdown flag or change name
 * resolution run in a child process.
 */
#include <unistd.h>

#include <optional>

#include "server/srvinst/server_flags.h"
#include "std/base/shutdown.h"
#include "tests/server/db/storage_fixture.h"
#include "tests/support/certificates.h"
#include "tests/support/connect_deadline.h"
#include "tests/support/network.h"

namespace ZQDB {
namespace {

class StorageSetUp : public StorageFixture {
protected:
    // Goes through the function that repeats failed attempts, unlike Open, which calls Create on
    // the storage object once.
    static ZQSTD::CAutoPtr<DbConnStorage> Create(ZQPAR::Params* data) {
        ZQSTD::CAutoPtr<DbConnStorage> storage;
        DoCreateDbConnStorage(data, storage.Out());
        return storage;
    }

    // Works on fresh data, so one test case cannot leak its change into the next.
    ZQPAR::ParamsPtr DataWith(const wchar_t* name, ZQPAR::Value* value) const {
        ZQPAR::ParamsPtr data = ConnectionData();
        data->ReplaceValue(name, value);
        return data;
    }

    // Counts from the start of the test, including storages made directly, so a test that makes
    // several must compare with an earlier count.
    size_t Attempts() const { return m_trace.Count("Starting ZQDB::DbConnStorageImpl::Create"); }

    support::TraceCapture m_trace;
};

TEST_F(StorageSetUp, MakesASingleConnectionStorageAndReportsTheServer) {
    // A single-connection storage must ignore this flag: its ordinary limit is expected to be 1
    // below, not 500.
    ZQSRV::SaveServerFlag(L"ZQSRV_DB_SQLSRV_CONNORD_MAX", 500);
    const support::ReportCapture reports;
    const ZQPAR::ParamsPtr data = ConnectionData();
    const auto storage = Create(data);

    const int version = std::stoi(m_server.Sql("SHOW server_version_num"));
    ASSERT_EQ(reports.From(kModule).size(), 1U);
    // The number holds the major version times 10000 plus the minor one, so 160004 reads as 16.4.
    EXPECT_EQ(reports.From(kModule)[0].text,
              "PostgreSQL " + std::to_string(version / 10'000) + "." + std::to_string(version % 10'000));
    EXPECT_EQ(ZQSTD::QueryAs<DbConnStorageLimits>(storage)->GetLimit(LimitOrdinary), 1);
    // In this mode categories other than the ordinary ones are refused outright instead of being
    // queued.
    EXPECT_ERROR(ZQSTD::ErrNotPermitted, Lease(ZQSTD::QueryAs<DbInnerConnStorage>(storage), DBCT_CATEGORY_GUI));
    EXPECT_EQ(storage->GetModuleBuildNumber() >> 48, 1U);
    // Creation must leave the caller's data as it was.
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
    // An answer from the server, such as a wrong password or an unknown database, ends the
    // attempts, and so does an unsupported list of hosts. Everything else is tried four times,
    // even a type value that can never work.
    const Case cases[] = {
        {ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()), ERR_CONNECTION_BROKEN, 4},
        {ZQDBCON_PASSWORD, ZQPAR::MakeStringValue(L"wrong"), ERR_CONNECTION_BROKEN, 1},
        {ZQDBCON_DB, ZQPAR::MakeStringValue(L"nowhere"), ERR_CONNECTION_BROKEN, 1},
        {ZQDBCON_HOST, ZQPAR::MakeStringValue(L"127.0.0.1,127.0.0.1"), ERR_UNSUPPORTED_CONFIGURATION, 1},
        {ZQDBCON_DBTYPE, ZQPAR::MakeStringValue(L"postgres"), ZQSTD::ErrAssertionFailed, 4},
        {ZQDBCON_DBTYPE, ZQPAR::MakeIntValue(4), ZQPAR::ErrWrongType, 4},
    };
    const support::ReportCapture reports;
    for (const Case& c : cases) {
        const size_t attemptsBefore = Attempts();
        const uint64_t pausedBefore = m_clock.SkippedMs();
        EXPECT_ERROR(c.code, Create(DataWith(c.name, c.value))) << c.name;
        EXPECT_EQ(Attempts() - attemptsBefore, c.attempts) << c.name;
        // Pauses lie between attempts, so four attempts have three, 6000 to 60000 ms in all, and a
        // single attempt has none.
        EXPECT_GE(m_clock.SkippedMs() - pausedBefore, (c.attempts - 1) * 2'000);
        EXPECT_LE(m_clock.SkippedMs() - pausedBefore, (c.attempts - 1) * 20'000);
    }
    EXPECT_TRUE(reports.All().empty());
    // Whatever keeps the attempts silent must leave the caller's reporter installed afterwards.
    EXPECT_EQ(ZQSTD_GetGlobalReporter(), &reports);
}

/// A name that the name server says does not exist is an answer that may yet change, as a record is added or a
/// failover moves one: the tries go on as for a server that cannot be reached, each after one look-up of its own.
TEST_F(StorageSetUp, TriesANameThatDoesNotExistFourTimesWithOneLookUpEach) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the Child, forked beside the name server's thread, starts the look-up's thread, which "
                    "ThreadSanitizer cannot follow; the other builds run it";
#endif
    const support::NameServer names({.addresses = {}, .noSuchName = true});
    support::Child child([&] {
        // Redirects name resolution for the child alone; the parent goes on as before.
        names.UseInThisProcess("");
        const ZQERR::ErrorPtr error =
            support::ErrorOf([&] { Create(DataWith(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"db.example.com"))); });
        // Any other outcome counts as 0, so an exit code of 4 confirms both the error and the
        // number of attempts.
        return error && error->GetId() == ERR_CONNECTION_BROKEN ? static_cast<int>(Attempts()) : 0;
    });
    EXPECT_EQ(child.Wait(), 4);
    // The name server lives in the parent, which can therefore read the questions after the child
    // has ended. More than one look-up per attempt would exceed this count.
    EXPECT_EQ(names.QuestionsFor(support::kTestName), 4 * support::kQuestionsOfOneLookUp);
}

/// A role that may have one session, which another client holds until the next pause between connects.
class FullServer : public StorageSetUp {
protected:
    FullServer() {
        // Roles belong to the whole shared server, so one left by an earlier test has to be
        // dropped first.
        m_server.Sql("DROP ROLE IF EXISTS limited; CREATE ROLE limited LOGIN PASSWORD 'pw' CONNECTION LIMIT 1");
        m_data->ReplaceValue(ZQDBCON_LOGIN2, ZQPAR::MakeStringValue(L"limited"));
        m_data->ReplaceValue(ZQDBCON_PASSWORD, ZQPAR::MakeStringValue(L"pw"));
    }
    // Ends the session before the next test sets up the role again.
    ~FullServer() override { Release(); }

    /// The server may count a session that has just ended for a moment longer, so the holder waits for it.
    void Hold() {
        // Each round builds a new storage and drops it on failure, so nothing half open takes up
        // the role's only session.
        ASSERT_TRUE(support::WaitUntil([&] {
            const bool held = !support::ErrorOf([&] {
                m_holder = ZQSTD::MakeObject<DbConnStorageImpl>(StorageMode::SingleConnection);
                m_holder->Create(m_data);
                // The lease is what occupies the session; a storage that has merely been created
                // leaves it free.
                m_held.emplace(m_holder.Get());
            });
            if (!held)
                Drop();
            return held;
        }));
        // Installed only now, so pauses while the session was being taken are not counted. The
        // first pause frees the session; later ones just add to the count, since Release then
        // finds nothing to do.
        m_clock.DuringPausesOf(kShortestPauseMs, [this](uint32_t) {
            ++m_pauses;
            Release();
        });
    }

    /// Returns once the server has ended the session.
    void Release() {
        if (!m_holder)
            return;
        Drop();
        // Without this wait the next attempt could still be refused for a session that is already
        // closing.
        EXPECT_TRUE(support::WaitUntil(
            [&] { return m_server.Sql("SELECT count(*) FROM pg_stat_activity WHERE usename = 'limited'") == "0"; }));
    }

    static constexpr uint32_t kShortestPauseMs = 2'000;

    ZQPAR::ParamsPtr m_data = ConnectionData();
    int m_pauses = 0;

private:
    // The lease must go first, because Destroy waits for whatever is still lent and would never
    // return.
    void Drop() {
        m_held.reset();
        if (m_holder)
            m_holder->Destroy();
        m_holder.Release();
    }

    ZQSTD::CAutoPtr<DbConnStorageImpl> m_holder;
    std::optional<Lease> m_held;
};

TEST_F(FullServer, IsTriedAgainWhenTheStorageIsMade) {
    Hold();
    // Taken after Hold, whose own storages leave the same trace line.
    const size_t attemptsBefore = Attempts();
    const auto storage = Create(m_data);
    EXPECT_GE(m_pauses, 1);
    // Each pause is followed by one more attempt: one pause makes two attempts. There may be more
    // than one, as the server can be slow to count the session as ended.
    EXPECT_EQ(Attempts() - attemptsBefore, static_cast<size_t>(m_pauses) + 1);
    EXPECT_GT(Lease(ZQSTD::QueryAs<DbInnerConnStorage>(storage)).Session(), 0);
    storage->Destroy();
}

TEST_F(FullServer, IsTriedAgainWhenTheWorkingConnectionIsOpened) {
    const auto storage = Create(m_data);
    // The storage exists before the session is taken, so here the refusal meets the lease and not
    // the creation.
    Hold();
    EXPECT_GT(Lease(ZQSTD::QueryAs<DbInnerConnStorage>(storage)).Session(), 0);
    EXPECT_GE(m_pauses, 1);
    storage->Destroy();
}

TEST_F(StorageSetUp, HandsTheTlsFlagsToTheBackend) {
    // With this variable set creation gives up after one attempt, as the count below confirms.
    const support::ScopedEnv oneAttempt("ZQVT_UNIT_TEST", "1");
    ZQSRV::SaveServerFlag(ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN, 1);
    // The word in the error shows that the flag took part in the connect, which the same data
    // passes without it.
    EXPECT_THAT(ZQSTD::WideToUtf8(support::MessageOf([&] { Create(ConnectionData()); })), testing::HasSubstr("SSL"));
    EXPECT_EQ(Attempts(), 1U);
}

TEST_F(StorageSetUp, CopiesEachTlsFlagThatIsSetForMySqlAndPostgreSql) {
    const wchar_t* const texts[] = {
        ZQSRV_MYSQL_OPT_SSL_CA,
        ZQSRV_MYSQL_OPT_SSL_KEY,
        ZQSRV_MYSQL_OPT_SSL_CERT,
        ZQSRV_MYSQL_OPT_SSL_CIPHER,
        ZQSRV_MARIADB_OPT_TLS_PASPHRASE,
        ZQSRV_POSTGRES_OPT_SSL_KEY,
        ZQSRV_POSTGRES_OPT_SSL_CERT,
        ZQSRV_POSTGRES_OPT_SSL_CA,
        ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN,
        ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX,
        ZQSRV_POSTGRES_OPT_TLS_PASPHRASE,
    };
    const wchar_t* const bools[] = {ZQSRV_MYSQL_OPT_SSL_VERIFY_SERVER_CERT, ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN};
    const auto setAll = [&](bool set) {
        // Each text contains the name of its own flag, so a value copied under the wrong name
        // would show.
        for (const wchar_t* name : texts)
            ZQSRV::OpenServerFlags(name)->SaveFlag(name, set ? (std::wstring(L"set ") + name).c_str() : L"");
        // Saved as 2 and not 1, to show that any such non-zero number arrives as a real bool.
        for (const wchar_t* name : bools)
            ZQSRV::SaveServerFlag(name, set ? 2 : 0);
    };
    const ZQPAR::ParamsPtr data = ConnectionData();
    const auto count = [](ZQPAR::Params* params) {
        std::vector<std::wstring> names;
        ZQPAR::GetParamsNames(params, names);
        return names.size();
    };
    // The count of values that a copy adds to the caller's.
    const auto added = [&](ZQPAR::Params* copy) { return count(copy) - count(data); };

    // The unset round comes first; the flags of the second stay set for the SQL Server check after
    // the loop.
    for (const bool set : {false, true}) {
        setAll(set);
        for (const std::wstring_view type : {kDbTypeMySql, kDbTypePostgres}) {
            const ZQPAR::ParamsPtr copy = ParamsForBackend(data, type);
            ASSERT_NE(copy.Get(), data.Get());
            EXPECT_TRUE(ZQPAR::GetBoolValue(copy, ZQDB_INSTALL_MODE));
            // Eleven texts, two bools and ZQDB_INSTALL_MODE make 14; with nothing set only the
            // last remains. Both backends get the flags of both.
            EXPECT_EQ(added(copy), set ? 14U : 1U) << "empty texts and false bools stay out";
            if (!set)
                continue;
            for (const wchar_t* name : texts)
                EXPECT_EQ(ZQPAR::GetStringValue(copy, name), std::wstring(L"set ") + name);
            for (const wchar_t* name : bools) {
                const ZQPAR::ValuePtr value = ZQPAR::GetValueNoThrow(copy, name);
                ASSERT_TRUE(value) << name;
                EXPECT_EQ(value->GetType(), ZQPAR::Value::BOOL_T) << name;
                EXPECT_TRUE(ZQPAR::GetBoolValue(copy, name)) << name;
            }
        }
    }
    // The same object comes back, not an equal copy.
    EXPECT_EQ(ParamsForBackend(data, kDbTypeSqlServer).Get(), data.Get()) << "SQL Server gets no TLS flags";
    EXPECT_EQ(data->Compare(ConnectionData()), 0);
}

TEST_F(StorageSetUp, ThePostgreSqlTlsFlagsDecideHowTheSessionIsProtected) {
    const support::ScopedEnv oneAttempt("ZQVT_UNIT_TEST", "1");
    // libpq looks for certificates and keys under the home directory by default; an empty profile
    // leaves the flags as their only source.
    const support::ScopedEnv noUserFiles("HOME", m_profile.Path());
    support::CertificateAuthority authority;
    // A server of its own, since this one takes nothing but TLS with a client certificate.
    // PostgreSQL matches the certificate's common name with the login, hence the user name in the
    // next line.
    const support::PostgresServer server({.tls = &authority, .access = {"hostssl all all 127.0.0.1/32 cert"}});
    // The space and the quote in the pass phrase would break a connection string that did not
    // escape them.
    const support::Certificate client = authority.Issue(support::PostgresServer::kUser, "open 'sesame");
    const auto save = [](const wchar_t* name, const std::string& text) {
        ZQSRV::OpenServerFlags(name)->SaveFlag(name, ZQSTD::Utf8ToWide(text).c_str());
    };
    save(ZQSRV_POSTGRES_OPT_SSL_CA, authority.RootCertificate());
    save(ZQSRV_POSTGRES_OPT_SSL_CERT, client.certificate);
    save(ZQSRV_POSTGRES_OPT_SSL_KEY, client.key);
    save(ZQSRV_POSTGRES_OPT_TLS_PASPHRASE, "open 'sesame");
    // Equal bounds pin the protocol, so the version the server reports can only come from these
    // flags.
    save(ZQSRV_POSTGRES_OPT_SSL_TLSVER_MIN, "TLSv1.2");
    save(ZQSRV_POSTGRES_OPT_SSL_TLSVER_MAX, "TLSv1.2");
    ZQSRV::SaveServerFlag(ZQSRV_POSTGRES_OPT_SSL_VERIFY_SERVER_CN, 1);
    ZQPAR::ParamsPtr data = DataWith(ZQDBCON_PORT, ZQPAR::MakeIntValue(server.Port()));
    // Full verification compares the host name with the server's certificate, so the name used
    // here matters.
    data->ReplaceValue(ZQDBCON_HOST, ZQPAR::MakeStringValue(L"localhost"));

    const auto storage = Create(data);
    ConnectionPtr connection;
    storage->AcquireDbConnection(kCategoryOrdinary, connection.Out(), kNoTimeout);
    // Asks the server itself which protocol protects this session, instead of relying on the
    // settings sent.
    EXPECT_EQ(connection->ExecuteQuery(L"SELECT version FROM pg_stat_ssl WHERE pid = pg_backend_pid()")
                  ->Fields()
                  ->Item(0)
                  ->GetWstring(),
              L"TLSv1.2");
    const std::wstring description = ZQSTD::QueryAs<DbInnerConnStorage>(storage)->GetConnectionString();
    EXPECT_THAT(ZQSTD::WideToUtf8(description), testing::HasSubstr("sslmode='verify-full'"));
    // The description may show the mode, but not the pass phrase.
    EXPECT_THAT(ZQSTD::WideToUtf8(description), testing::Not(testing::HasSubstr("sesame")));
    // Destroy waits for lent connections, so this one has to go back first.
    connection.Release();
    storage->Destroy();

    // Only the pass phrase changes, so the failure proves that it is used to open the key.
    save(ZQSRV_POSTGRES_OPT_TLS_PASPHRASE, "wrong");
    EXPECT_ERROR(ERR_CONNECTION_BROKEN, Create(data)) << "the key opens only with the pass phrase of the flag";
}

TEST_F(StorageSetUp, AShutdownEndsTheAttempts) {
    class ShutdownInPause : public ZQSTD::TickCount {
        uint64_t GetTicks64() override { return 0; }
        // Raises the flag in the first pause, after the first attempt has failed and before a
        // second can start.
        bool Skip(uint32_t) override { return ZQSTD_SetShutdownFlag(), true; }
    };
    EXPECT_EQ(InChild([&] {
                  ShutdownInPause clock;
                  ZQSTD::SetTickSource(&clock);
                  EXPECT_ERROR(ERR_CONNECTION_BROKEN,
                               Create(DataWith(ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()))));
                  // The data is good this time, yet creation stops before any attempt, so the
                  // count stays at 1.
                  EXPECT_ERROR(ZQSTD::ErrUnavailable, Create(ConnectionData()));
                  ZQSTD_TraceFlush();
                  EXPECT_EQ(Attempts(), 1U);
              }),
              0);
}

TEST_F(StorageSetUp, APooledStorageTakesItsLimitsFromTheBackendAndTheFlags) {
    // Must be saved before the storage opens, which is when the limits are read. The flag sets the
    // ordinary maximum to 2, and the minimum is expected to be no higher.
    ZQSRV::SaveServerFlag(L"ZQSRV_DB_SQLSRV_CONNORD_MAX", 2);
    Open(StorageMode::Pooled);
    EXPECT_TRUE(m_trace.Contains(
        "m_nMaxGuiConnections=20, m_nMaxLongWorkers=10, m_nMaxOrdinalConnections=2, m_nMinOrdinalConnections=2"));
}

}  // namespace
}  // namespace ZQDB
