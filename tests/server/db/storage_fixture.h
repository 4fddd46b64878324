/*
 * Puts a DbConnStorageImpl on a real PostgreSQL database and gives tests the means to borrow from
 * it and to disturb it. A test opens the storage, takes client connections with Acquire or server
 * connections with Lease, and compares session ids to see which server connection it got. Sessions
 * can be killed and new ones refused behind the storage's back, and a fake clock passes the time.
 */
#pragma once

#include <gmock/gmock.h>

#include <functional>

#include "server/db/connection_data.h"
#include "server/db/storage_impl.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/fake_clock.h"
#include "tests/support/postgres_server.h"
#include "tests/support/report_capture.h"
#include "tests/support/trace_capture.h"

namespace ZQDB {

using ConnectionPtr = ZQSTD::CAutoPtr<DbConnection>;

/// A storage on the shared PostgreSQL server, with a clock that skips every pause.
class StorageFixture : public testing::Test {
protected:
    // The refusal is a setting of the shared database, so it would outlast the test and break the
    // next one.
    ~StorageFixture() override {
        Close();
        if (m_refusing)
            RefuseConnections(false);
    }

    ZQPAR::ParamsPtr ConnectionData() const {
        using Server = support::PostgresServer;
        return ZQPAR::MakeParams({
            {ZQDBCON_DBTYPE, kDbTypePostgres},
            {ZQDBCON_HOST, ZQSTD::Utf8ToWide(Server::kHost).c_str()},
            {ZQDBCON_PORT, m_server.Port()},
            {ZQDBCON_DB, ZQSTD::Utf8ToWide(Server::kDatabase).c_str()},
            {ZQDBCON_LOGIN2, ZQSTD::Utf8ToWide(Server::kUser).c_str()},
            {ZQDBCON_PASSWORD, ZQSTD::Utf8ToWide(Server::kPassword).c_str()},
        });
    }

    // Replaces the pointer without destroying the previous storage, so a test that goes on using
    // that one must keep a pointer of its own.
    void Open(StorageMode mode = StorageMode::SingleConnection) {
        m_storage = ZQSTD::MakeObject<DbConnStorageImpl>(mode);
        m_storage->Create(ConnectionData());
    }

    /// Several ordinary connections, and a new object for each Acquire whatever the thread.
    void OpenWithLimit(int32_t ordinary) {
        Open();
        m_storage->SetLimit(LimitOrdinary, ordinary);
    }

    void Close() {
        if (m_storage)
            m_storage->Destroy();
        m_storage.Release();
    }

    ConnectionPtr Acquire(int32_t flags = kCategoryOrdinary, int32_t timeout = kNoTimeout) const {
        ConnectionPtr connection;
        m_storage->AcquireDbConnection(flags, connection.Out(), timeout);
        return connection;
    }

    /// The first value of the result.
    static int64_t Number(DbConnection* connection, const std::wstring& query) {
        return connection->ExecuteQuery(query)->Fields()->Item(0)->GetLongLong();
    }

    static int64_t Session(DbConnection* connection) { return Number(connection, L"SELECT pg_backend_pid()"); }

    /// Returns when the server process is gone.
    void Kill(int64_t session) const {
        // With the second argument PostgreSQL waits up to 60000 ms for the backend to end instead
        // of only signalling it.
        m_server.Sql("SELECT pg_terminate_backend(" + std::to_string(session) + ", 60000)");
    }

    /// The sessions that are open stay.
    void RefuseConnections(bool refuse) {
        // Set before the statement runs, so that the destructor lifts the refusal even if the
        // statement throws.
        m_refusing = refuse;
        m_server.Sql(std::string("ALTER DATABASE testdb ALLOW_CONNECTIONS ") + (refuse ? "false" : "true"), "postgres");
    }

    /// For what cannot be undone in a process, such as its shutdown.
    static support::ExitStatus InChild(const std::function<void()>& body) {
        // Expectations that fail in the child are unknown to the parent, so they travel as exit
        // code 100. Fields set in the child, such as m_refusing, stay unchanged in the parent.
        return support::Child([&] {
                   body();
                   return HasFailure() ? 100 : 0;
               })
            .Wait();
    }

    support::PostgresServer& m_server = support::PostgresServer::Shared();
    support::FreshProfile m_profile;
    // Members are destroyed in reverse order, so the storage goes before the clock and the modules
    // it was opened under.
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQSTD::ModuleScope m_db{ZQDB_Init, ZQDB_Deinit};
    support::FakeClock m_clock;
    ZQSTD::CAutoPtr<DbConnStorageImpl> m_storage;

private:
    bool m_refusing = false;
};

/// A server connection taken straight from the storage, so that one thread can hold many.
class Lease {
public:
    explicit Lease(DbInnerConnStorage* storage, int32_t flags = kCategoryOrdinary, int32_t timeout = kNoTimeout)
        : m_storage(storage) {
        storage->AllocateConnection(flags, timeout, m_connection.Out());
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { Free(); }

    // Releasing the pointer makes a second call do nothing, so a test may free early and leave the
    // rest to the destructor.
    void Free() {
        if (m_connection)
            m_storage->FreeConnection(m_connection);
        m_connection.Release();
    }

    int64_t Session() const { return m_connection->GetSessionId(); }
    void Run(const std::wstring& text) const { m_connection->ExecuteQuery(text, dbic_rs_no); }

private:
    DbInnerConnStorage* m_storage;
    ZQSTD::CAutoPtr<DbInnerConnection> m_connection;
};

}  // namespace ZQDB
