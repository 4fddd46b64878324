#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/backends.h"
#include "server/db/connection_data.h"
#include "std/base/module.h"
#include "std/par/access.h"
#include "tests/server/db/inner_connection.h"
#include "tests/support/environment.h"
#include "tests/support/tsql_server.h"

namespace ZQDBADO {

/// The SQL Server backend started on a fresh profile, for the T-SQL server of DBEXEC_TDS_SERVER.
class TsqlBackend : public testing::Test {
protected:
    static constexpr int32_t kAllResults = ZQDB::kRsDefault + 1;

    static const support::TsqlServer& Server() { return support::TsqlServer::FromEnvironment(); }

    /// The options that name the server and the login to the built program.
    static std::vector<std::string> ToolLogin() {
        const support::TsqlServer& server = Server();
        return {"-s", server.address, "-t", "MSSQLSRV",     "-d", server.database,
                "-u", server.user,    "-p", server.password};
    }

    /// A factory and a connection on the server. Throws what the backend hands back.
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> Connect() {
        m_factory = ZQDB::CreateInnerFactory(m_backend, Server().ConnectionData());
        return ZQDB::AllocateInner(m_factory);
    }

    support::FreshProfile m_profile;
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQDB::Backend m_backend = ZQDB::FindBackend(ZQDB::kDbTypeSqlServer);
    ZQSTD::ModuleScope m_module{m_backend.m_pInitializer, m_backend.m_pDeinitializer};
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnectionFactory> m_factory;
};

}  // namespace ZQDBADO
