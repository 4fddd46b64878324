/*
 * Chooses the connection for a configured endpoint and finds out whether a Galera cluster answers
 * there. SelectGaleraNode leads: it tries the endpoint, falls back on the node list stored in a
 * server flag, and asks the server that answered for its current nodes.
 * ConnectDirectlyToOneOfNodes then serves both the fallback and the move from a non-node address
 * to a node. Connect takes no arguments, so PointAt has to set the target before each new attempt,
 * and m_wstrConnectionString is updated beside it to keep the traces true.
 */
#include <algorithm>

#include "server/db/connection_data.h"
#include "server/db/mysql/conninfo.h"
#include "server/db/mysql/factory.h"
#include "server/db/mysql/module.h"
#include "server/srvinst/server_flags.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "std/startup/command_line.h"
#include "std/strings/numbers.h"
#include "std/strings/strings.h"
#include "std/trc/secrets.h"

namespace ZQDBMYSQL {
namespace {

using ConnectionPtr = ZQSTD::CAutoPtr<ZQDB::DbInnerConnection>;

/// What a server says that is no Galera node.
constexpr std::wstring_view kNoProvider = L"none";

std::wstring Trimmed(std::wstring text) {
    ZQSTD::TrimString(text);
    return text;
}

// Hosts are compared as exact text, with no name lookup and no case folding. A node without a port
// matches the endpoint at any port: {db1, 0} holds db1:3307, while {db1, 3306} does not.
bool Holds(const std::vector<GaleraNode>& nodes, const Endpoint& endpoint) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const GaleraNode& node) {
        return node.host == endpoint.host && (node.port == 0 ? endpoint.port : node.port) == endpoint.port;
    });
}

}  // namespace

// Tells the kinds apart by words in the lower-cased version text. "mariadb" is looked for first,
// so a text with both words counts as MariaDB, and one with neither as plain MySQL.
ServerKind DbMySqlConnectionFactoryImpl::GetServerKind(MySqlConnection& connection) {
    const std::wstring info =
        ZQSTD::LowerCaseCopy(ZQSTD::Utf8ToWide(mysql_get_server_info(connection.GetConnection())));
    ZQSTD_TRACE(4, kModule, L"MySql server is %ls", ZQSTD::TracedSettingValue(L"version", info));
    if (info.find(L"mariadb") != std::wstring::npos)
        return ServerMariaDb;
    return info.find(L"google") != std::wstring::npos ? ServerGoogle : ServerMySql;
}

// An empty result means either that the server has no such variable or that its value is empty;
// callers cannot tell the two apart.
std::wstring DbMySqlConnectionFactoryImpl::GetServerVariable(ZQDB::DbInnerConnection& connection,
                                                             const std::wstring& name, bool bStatus) {
    const std::wstring query = std::wstring(L"SHOW ") + (bStatus ? L"GLOBAL STATUS" : L"VARIABLES") + L" LIKE " +
                               m_literals.StringLiteral(name, false);
    for (const auto records = connection.ExecuteQuery(query, ZQDB::kRsDefault); !records->DbEOF();
         records->MoveNext()) {
        const auto fields = records->Fields();
        // In a LIKE pattern an underscore matches any character, so the server may return other
        // names too. This comparison is exact, case included, so `name` must be spelled as the
        // server spells it.
        if (fields->Item(L"Variable_name")->GetWstring() == name)
            return fields->Item(L"Value")->GetWstring();
    }
    return {};
}

// Two conditions must hold: a provider library is configured, and the node counts at least one
// member in its cluster. The size is asked for only once the provider is known.
bool DbMySqlConnectionFactoryImpl::IsGaleraCluster(ZQDB::DbInnerConnection& connection) {
    const std::wstring provider = Trimmed(GetServerVariable(connection, L"wsrep_provider", false));
    ZQSTD_TRACE(1, kModule, L"wsrep_provider: %ls", ZQSTD::TracedSettingValue(L"wsrep_provider", provider));
    if (provider.empty() || ZQSTD::EqualsNoCase(provider, kNoProvider))
        return false;
    const std::wstring size = GetServerVariable(connection, L"wsrep_cluster_size", true);
    const std::wstring tracedSize = ZQSTD::TracedSettingValue(L"wsrep_cluster_size", size);
    ZQSTD_TRACE(1, kModule, L"Got wsrep_cluster_size: %ls", tracedSize);
    int32_t nodes = 0;
    if (!ZQSTD::ParseInt32(size.c_str(), &nodes)) {
        ZQSTD_TRACE(1, kModule, L"Could not parse wsrep_cluster_size value: %ls", tracedSize);
        // Whatever the parser left behind, a size that cannot be read counts as no cluster.
        nodes = 0;
    }
    ZQSTD_TRACE(1, kModule, L"wsrep_cluster_size: '%d'", nodes);
    return nodes > 0;
}

// Tries the nodes in list order and stops at the first that answers. A failure is traced and
// passed over, except at the last node, where it is thrown. The result is null when the loop ends
// without either, as when GALERA_PRIMARY_NODE matches no node. The target and
// m_wstrConnectionString are left at the last node looked at.
ConnectionPtr DbMySqlConnectionFactoryImpl::ConnectDirectlyToOneOfNodes(const std::vector<GaleraNode>& nodes,
                                                                        const std::wstring& login,
                                                                        const std::wstring& database) {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule,
                                         "ZQDBMYSQL::DbMySqlConnectionFactoryImpl::ConnectDirectlyToOneOfNodes", 3);
    // An empty list would skip the loop and look like a list without the preferred node, so
    // callers check for it first.
    ZQSTD_CHECK(!nodes.empty(), vecNodes);
    ZQSTD_TRACE(1, kModule, L"Trying to connect directly; %d possible nodes", nodes.size());
    const int32_t defaultPort = ZQPAR::GetIntValue(m_pParams, ZQDBCON_PORT);
    const std::wstring preferred = Trimmed(ZQSTD::OrEmpty(ZQSTD_GetEnv(L"GALERA_PRIMARY_NODE")));

    ConnectionPtr connection;
    for (size_t index = 0; index < nodes.size() && !connection; ++index) {
        const GaleraNode& node = nodes[index];
        const int32_t port = node.port != 0 ? node.port : defaultPort;
        m_wstrConnectionString = DescribeEndpoint({node.host, port, login, database});
        PointAt(node.host, port);
        if (!preferred.empty()) {
            // The preferred node must be given as host:port, even where the list has no port. Node
            // {db1, 0} with a default port of 3306 becomes "db1:3306", which a setting of "db1"
            // does not match.
            const std::wstring current = node.host + L':' + std::to_wstring(port);
            ZQSTD_TRACE(4, kModule, L"Current node: '%ls', Specified node: '%ls'", current, preferred);
            if (current != preferred) {
                ZQSTD_TRACE(4, kModule, L"Current and specified nodes dont match; skipping");
                continue;
            }
        }
        try {
            connection = Connect();
        } catch (...) {
            ZQERR::ErrorPtr error = ZQERR_TRACE_CAUGHT(kModule, {5, 3});
            ZQSTD_TRACE(1, kModule, L"Failed to establish connection: %ls", m_wstrConnectionString);
            // With three nodes, errors at index 0 and 1 let the loop go on, and one at index 2 is
            // thrown.
            if (index + 1 == nodes.size())
                ZQERR::Throw(error);
        }
    }
    ZQSTD_TRACE(1, kModule, L"Connected to node %ls, connection is ok: %d", m_wstrConnectionString, !!connection);
    return connection;
}

ConnectionPtr DbMySqlConnectionFactoryImpl::SelectGaleraNode() {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBMYSQL::DbMySqlConnectionFactoryImpl::SelectGaleraNode", 3);
    const Endpoint configured = ReadEndpoint(m_pParams);
    m_wstrConnectionString = DescribeEndpoint(configured);
    ZQSTD_TRACE(1, kModule, L"Got connection string: %ls", m_wstrConnectionString);

    ConnectionPtr connection;
    // Separates a connection made through the configured endpoint from one made by the fallback.
    // The latter already leads straight to a node and is not replaced below.
    bool configuredAnswered = false;
    try {
        connection = Connect();
        configuredAnswered = true;
        ZQSTD_TRACE(1, kModule, L"Connected, connection string: %ls", m_wstrConnectionString);
    } catch (...) {
        // Kept for the case that the fallback has no node to try or returns null: the caller then
        // learns why the configured endpoint failed.
        const ZQERR::ErrorPtr firstError = ZQERR_TRACE_CAUGHT(kModule, {5, 3});
        ZQSTD_TRACE(1, kModule, L"Could not establish connection: %ls", m_wstrConnectionString);
        const std::wstring stored = ZQSRV::LoadServerFlag<std::wstring>(kGaleraNodesFlag);
        ZQSTD_TRACE(1, kModule, L"Read Galera nodes from Config flags: %ls", stored);
        std::vector<GaleraNode> nodes;
        ParseGaleraNodelist(stored, nodes);
        // A server named by the user may be any server: the stored nodes stand in only for one of them.
        if (IsNamedOnCommandLine() && !Holds(nodes, configured))
            nodes.clear();
        if (!nodes.empty())
            connection = ConnectDirectlyToOneOfNodes(nodes, configured.login, configured.database);
        if (!connection) {
            // The attempts on stored nodes moved the target and its description, so both go back
            // to the configured endpoint before the error leaves.
            PointAt(configured.host, configured.port);
            m_wstrConnectionString = DescribeEndpoint(configured);
            ZQERR::Throw(firstError);
        }
        ZQSTD_TRACE(1, kModule, L"Connected directly to node, connection string:  %ls", m_wstrConnectionString);
    }

    // This also runs after a fallback, so the node list is read afresh from whichever server
    // answered.
    if (IsGaleraCluster(*connection)) {
        m_bGalera = true;
        ZQSTD_TRACE(1, kModule, L"Galera cluster is in use");
        ZQSTD_TRACE(1, kModule, L"Retrieving accessible nodes");
        std::vector<GaleraNode> nodes;
        for (const auto records =
                 connection->ExecuteQuery(L"SHOW GLOBAL STATUS LIKE 'wsrep_incoming_addresses'", ZQDB::kRsDefault);
             !records->DbEOF(); records->MoveNext()) {
            const auto fields = records->Fields();
            if (fields->Item(L"Variable_name")->GetWstring() != L"wsrep_incoming_addresses")
                continue;
            // The member keeps the server's text as it came, including items that the parser
            // drops.
            m_wstrGaleraNodes = fields->Item(L"Value")->GetWstring();
            if (m_wstrGaleraNodes.empty())
                ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "m_wstrGaleraNodes");
            ZQSTD_TRACE(1, kModule, L"Galera nodes: %ls",
                        ZQSTD::TracedSettingValue(L"wsrep_incoming_addresses", m_wstrGaleraNodes));
            // The list can still come out empty, for instance when every item is "AUTO". The
            // connection at hand is then kept.
            ParseGaleraNodelist(m_wstrGaleraNodes, nodes);
            break;
        }
        // An address that is no node, a load balancer say, may lead each connection to another node. So the first
        // connection is never kept: when GALERA_PRIMARY_NODE names none of the nodes, there is no connection.
        if (configuredAnswered && !nodes.empty() && !Holds(nodes, configured)) {
            // The first connection is given up before the next is opened, so the two are never
            // held together.
            connection.Release();
            connection = ConnectDirectlyToOneOfNodes(nodes, configured.login, configured.database);
            if (connection)
                ZQSTD_TRACE(1, kModule, L"Connected directly to node: %ls", m_wstrConnectionString);
        }
    }
    // A null from the direct attempt just above ends here.
    ZQSTD_ASSERT_TEXT(connection, "pConnection");
    return connection;
}

}  // namespace ZQDBMYSQL
