/*
 * Checks how a factory picks a node of a Galera cluster, remembers the node list in a server flag
 * and reports unsuitable server settings. Tests create a factory from the connection data of one
 * node, then ask the server its name or port to learn where the connection really went. The stored
 * list links one factory to the next: creating one can write it, and a later one can fall back on
 * it. The cluster is shared by the whole suite, so a test that changes a variable or stops a node
 * must undo that before any assertion can end it.
 */
#include <set>

#include "server/db/connection_data.h"
#include "server/db/mysql/factory.h"
#include "server/srvinst/server_flags.h"
#include "std/strings/strings.h"
#include "tests/apps/dbexec/tool.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/network.h"
#include "tests/support/report_capture.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using support::GaleraCluster;
using support::MariaDbServer;

/// One cluster for all the tests, which leave it as they found it.
class Galera : public testing::Test {
protected:
    static void SetUpTestSuite() { s_cluster = new GaleraCluster(); }
    static void TearDownTestSuite() {
        delete s_cluster;
        s_cluster = nullptr;
    }

    /// The factory for these connection data, and the error that it failed with.
    ZQSTD::CAutoPtr<DbMySqlConnectionFactoryImpl> CreateFactory(ZQPAR::Params* data, ZQERR::ErrorPtr* error = nullptr) {
        // Without an `error` argument a failure fails the test at once; with one, the caller
        // judges it. Either way the result is null when the backend made no factory, so callers
        // that expect failure test the pointer.
        ZQSTD::CAutoPtr<DbInnerConnectionFactory> factory;
        ZQERR::ErrorPtr failure;
        m_backend.m_pCreateFactory(data, factory.Out(), failure.Out());
        if (error)
            *error = failure;
        else
            EXPECT_FALSE(failure) << ZQSTD::WideToUtf8(failure->GetMsg());
        return ZQSTD::CAutoPtr<DbMySqlConnectionFactoryImpl>(
            factory ? static_cast<DbMySqlConnectionFactoryImpl*>(factory.Get()) : nullptr);
    }

    static ZQPAR::ParamsPtr DataFor(int node, bool fromCommandLine = false) {
        const ZQPAR::ParamsPtr data = s_cluster->ConnectionData(node);
        if (fromCommandLine)
            data->ReplaceValue(ZQDBCON_FROM_COMMAND_LINE, ZQPAR::MakeBoolValue(true));
        return data;
    }

    // The name comes from the server at the other end of a new connection, not from the configured
    // address, so it reveals a redirection. The factory must not be null.
    static std::wstring NodeName(DbInnerConnectionFactory* factory) {
        suite::InnerPtr connection;
        factory->Allocate(connection.Out());
        return connection->ExecuteQuery(L"SELECT @@wsrep_node_name", kRsDefault)->Fields()->Item(0)->GetWstring();
    }

    // Comparing as sets ignores the order in which the nodes are listed.
    static std::set<std::wstring> Items(const std::wstring& list) {
        std::vector<std::wstring> items;
        ZQSTD::SplitString(list, L",", items);
        return {items.begin(), items.end()};
    }

    static std::wstring StoredNodes() { return ZQSRV::LoadServerFlag<std::wstring>(kGaleraNodesFlag); }

    static void Store(const std::wstring& nodes) {
        ZQSRV::OpenServerFlags(kGaleraNodesFlag)->SaveFlag(kGaleraNodesFlag, nodes.c_str());
    }

    static inline GaleraCluster* s_cluster = nullptr;

    // Members are built in this order and destroyed in reverse. The backend must be found before
    // m_module, which takes its initializer and deinitializer from it, and the parameters module
    // outlives the backend module.
    support::FreshProfile m_profile;
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    Backend m_backend = FindBackend(kDbTypeMySql);
    ZQSTD::ModuleScope m_module{m_backend.m_pInitializer, m_backend.m_pDeinitializer};
};

TEST_F(Galera, ANodeIsKeptAndTheNodesAreStoredForTheNextStart) {
    const auto factory = CreateFactory(DataFor(1));
    EXPECT_TRUE(factory->IsGalera());
    EXPECT_EQ(Items(factory->GaleraNodes()), Items(ZQSTD::Utf8ToWide(s_cluster->Addresses())));
    // The flag must hold the factory's list exactly, order included, unlike the comparison above.
    EXPECT_EQ(StoredNodes(), factory->GaleraNodes());
    EXPECT_EQ(NodeName(factory), L"node1");
    factory->ReportEvents();
}

TEST_F(Galera, AServerNamedByTheUserNeitherChangesNorFollowsTheStoredNodes) {
    Store(ZQSTD::Utf8ToWide(s_cluster->Addresses()));
    // The temporary factory lives until the end of the whole expression, so the raw pointer that
    // NodeName receives stays valid during the query.
    EXPECT_EQ(NodeName(CreateFactory(DataFor(2, true))), L"node2");
    EXPECT_EQ(StoredNodes(), ZQSTD::Utf8ToWide(s_cluster->Addresses())) << "not rewritten";

    const ZQPAR::ParamsPtr unrelated = DataFor(0, true);
    // The port leads to no node, while the stored list still names running ones. The expected
    // connection error therefore shows that the list was not consulted for a server given on the
    // command line.
    unrelated->ReplaceValue(ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()));
    ZQERR::ErrorPtr error;
    EXPECT_FALSE(CreateFactory(unrelated, &error));
    EXPECT_TRUE(ZQERR::IsError(error, kModule, ERR_CANNOT_CONNECT));

    // Settings mode trusts the stored nodes: they are the product's own database.
    const ZQPAR::ParamsPtr settings = DataFor(0);
    // The same kind of dead port, but without the command line mark: now the stored list has to
    // supply the node.
    settings->ReplaceValue(ZQDBCON_PORT, ZQPAR::MakeIntValue(support::FreePort()));
    EXPECT_EQ(NodeName(CreateFactory(settings)), L"node0");
}

TEST_F(Galera, AnAddressThatIsNoNodeLeadsToANodeThatTheEnvironmentMayName) {
    support::Tool tool({"-s", "localhost:" + std::to_string(s_cluster->Node(0).Port()), "-t", "MYSQL", "-d",
                        MariaDbServer::kDatabase, "-u", MariaDbServer::kUser, "-p", MariaDbServer::kPassword});
    // The first node that the cluster lists.
    const std::string listed = s_cluster->Node(0).Sql("SHOW STATUS LIKE 'wsrep_incoming_addresses'");
    const std::string first = listed.substr(listed.find(':') + 1, listed.find(',') - listed.find(':') - 1);
    EXPECT_THAT(tool.Query("SELECT @@port"), support::Succeeded());
    EXPECT_EQ(tool.Values(), (support::Texts{first}));

    // Takes node 2, or node 1 if node 2 is already the listed first. The choice thus always
    // differs from the default, and the query below can reach it only through the variable.
    const std::string chosen =
        std::to_string(s_cluster->Node(first == std::to_string(s_cluster->Node(2).Port()) ? 1 : 2).Port());
    tool.SetVariable("GALERA_PRIMARY_NODE=127.0.0.1:" + chosen);
    EXPECT_THAT(tool.Query("SELECT @@port"), support::Succeeded());
    EXPECT_EQ(tool.Values(), (support::Texts{chosen}));

    // No node answers to that name, and the first connection may lead anywhere: none is made.
    support::Tool unmatched({"-s", "localhost:" + std::to_string(s_cluster->Node(0).Port()), "-t", "MYSQL", "-d",
                             MariaDbServer::kDatabase, "-u", MariaDbServer::kUser, "-p", MariaDbServer::kPassword});
    unmatched.SetVariable("GALERA_PRIMARY_NODE=127.0.0.1:1");
    EXPECT_THAT(unmatched.Query("SELECT @@port"), support::FailedWith("pConnection"));
    EXPECT_EQ(unmatched.ResultCount(), 0);
}

TEST_F(Galera, ANodeThatDoesNotWaitForTheClusterIsRefused) {
    // The variable is set before the factory is created and put back before the assertions,
    // because a failed ASSERT_TRUE returns at once and would leave the shared node altered.
    s_cluster->Node(1).Sql("SET GLOBAL wsrep_sync_wait = 0");
    const auto factory = CreateFactory(DataFor(1));
    const support::ReportCapture reports;
    // Creating the factory succeeds even with the wrong value; the refusal comes as an error
    // thrown by ReportEvents.
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { factory->ReportEvents(); });
    s_cluster->Node(1).Sql("SET GLOBAL wsrep_sync_wait = 7");
    ASSERT_TRUE(error);
    EXPECT_EQ(std::wstring(error->GetMsg()), L"Variable wsrep_sync_wait must be 7 or 15");
    EXPECT_EQ(reports.All().back().severity, ZQSTD::SeverityCritical);
    // With 7 restored, a new factory must report without throwing, which ties the refusal to the
    // variable.
    CreateFactory(DataFor(1))->ReportEvents();
}

TEST_F(Galera, AnOptimizerWithoutJoinCachesIsWarnedOf) {
    s_cluster->Node(1).Sql("SET GLOBAL optimizer_switch = 'join_cache_bka=off'");
    const auto factory = CreateFactory(DataFor(1));
    const support::ReportCapture reports;
    const ZQERR::ErrorPtr error = support::ErrorOf([&] { factory->ReportEvents(); });
    s_cluster->Node(1).Sql("SET GLOBAL optimizer_switch = 'join_cache_bka=on'");
    // Unlike the wait setting, this one does not stop the start: it yields a warning and no error.
    EXPECT_FALSE(error);
    std::vector<std::string> warnings;
    // Other events may be reported too, so only this module's texts about the option are kept.
    // Comparing the whole list also catches a repeated warning.
    for (const auto& event : reports.From(L"ZQDBMYSQL")) {
        if (event.text.find("optimizer_switch") != std::string::npos)
            warnings.push_back(event.text);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"MySQL configuration: optimizer_switch option is not set or has "
                                                  "incorrect value. Expected: 'join_cache_bka=on'"}));
}

TEST_F(Galera, TheStoredNodesServeWhenTheConfiguredOneIsDown) {
    // Run for its side effect: it stores the node list while node 2 is still up, and the next
    // factory needs that list once its configured address is dead.
    CreateFactory(DataFor(2));
    s_cluster->Node(2).Stop();
    const auto factory = CreateFactory(DataFor(2));
    // Restarted before the assertion so that a failure leaves the cluster complete. Node 2 is then
    // running again when the name is asked, so another name shows that the factory stays with the
    // node it found.
    s_cluster->Node(2).Restart();
    ASSERT_TRUE(factory);
    EXPECT_NE(NodeName(factory), L"node2");
}

}  // namespace
}  // namespace ZQDBMYSQL
