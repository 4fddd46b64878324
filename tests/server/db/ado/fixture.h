/*
 * Gives the SQL Server backend's tests a common footing: a fixture that finds the backend, runs
 * its initializer and opens connections through its factory, and helpers that write the peer's
 * script as JSON text. A test joins the texts of Rule and ErrorReply with Rules, starts a TdsPeer
 * on them and passes it to ConnectTo. That call leaves its factory in m_factory, so the test can
 * go on using it beside the connection.
 */
#pragma once

#include <gmock/gmock.h>

#include "server/db/backends.h"
#include "server/db/connection_data.h"
#include "server/srvinst/server_flags.h"
#include "std/base/module.h"
#include "std/base/query.h"
#include "std/par/access.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"
#include "tests/support/tds_peer.h"

namespace ZQDBADO {

using InnerPtr = ZQSTD::CAutoPtr<ZQDB::DbInnerConnection>;
using FactoryPtr = ZQSTD::CAutoPtr<ZQDB::DbInnerConnectionFactory>;
using RecordsetPtr = ZQSTD::CAutoPtr<ZQDB::DbRecordset>;

/// The backend started on a fresh profile, for a peer that each test scripts.
class AdoBackend : public testing::Test {
protected:
    // One above kRsDefault, so it differs from that value when passed to ExecuteQuery.
    static constexpr int32_t kAllResults = ZQDB::kRsDefault + 1;

    /// Throws what the backend hands back.
    FactoryPtr CreateFactory(ZQPAR::Params* data) const {
        FactoryPtr factory;
        ZQERR::ErrorPtr error;
        m_backend.m_pCreateFactory(data, factory.Out(), error.Out());
        // Exactly one of the two must be set: both set or both empty fails the test. The check
        // does not stop the call, so an error is still thrown below.
        EXPECT_NE(!factory, !error);
        ZQERR::RethrowError(error);
        return factory;
    }

    static InnerPtr Connect(ZQDB::DbInnerConnectionFactory* factory) {
        InnerPtr connection;
        factory->Allocate(connection.Out());
        return connection;
    }

    /// A factory and a connection on `peer`.
    InnerPtr ConnectTo(const support::TdsPeer& peer) {
        // A second call replaces the factory of the first.
        m_factory = CreateFactory(peer.ConnectionData());
        return Connect(m_factory);
    }

    // The order of these members matters. They are built from the top down, and m_module takes its
    // functions from m_backend; they are destroyed from the bottom up, so m_factory lets go of its
    // factory before the module and then the parameters are shut down.
    support::FreshProfile m_profile;
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQDB::Backend m_backend = ZQDB::FindBackend(ZQDB::kDbTypeSqlServer);
    ZQSTD::ModuleScope m_module{m_backend.m_pInitializer, m_backend.m_pDeinitializer};
    FactoryPtr m_factory;
};

/// A rule that answers `match` with `reply`, both JSON texts.
inline std::string Rule(const std::string& match, const std::string& reply) {
    return "{\"match\": " + support::JsonString(match) + ", \"reply\": " + reply + "}";
}

inline std::string Rules(std::initializer_list<std::string> rules) {
    // The bracket alone has size 1, so the first rule gets no comma before it; no rules at all
    // give "[]".
    std::string list = "[";
    for (const std::string& rule : rules)
        list += (list.size() > 1 ? ", " : "") + rule;
    return list + "]";
}

// ErrorReply(1205, 13) gives [{"error": {"number": 1205, "class": 13, "text": "failed"}}].
inline std::string ErrorReply(int number, int severity = 16, const std::string& text = "failed") {
    return "[{\"error\": {\"number\": " + std::to_string(number) + ", \"class\": " + std::to_string(severity) +
           ", \"text\": " + support::JsonString(text) + "}}]";
}

}  // namespace ZQDBADO
