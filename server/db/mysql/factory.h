#pragma once

#include "server/db/backend/factory.h"
#include "server/db/mysql/connection.h"
#include "server/db/mysql/literals.h"
#include "server/db/mysql/node_list.h"
#include "server/db/schema_prepared4mysql/catalogue.h"

namespace ZQDBMYSQL {

enum ServerKind : int32_t { ServerMySql = 0, ServerMariaDb = 1, ServerGoogle = 2 };

/// The version as the library counts it, 50022 for 5.0.22, in the form "5.0.22".
std::wstring VersionText(uint32_t version);

/// Raises ZQDB 1959 unless the server is one that the backend supports.
void CheckServerVersion(uint32_t version, ServerKind kind);

/// The server flag that keeps the nodes of the cluster for the next start.
inline constexpr const wchar_t* kGaleraNodesFlag = L"ZQSRV_DB_MYSQL_GALERA_NODES";

class DbMySqlConnectionFactoryImpl : public ZQDB::BackendFactory {
public:
    explicit DbMySqlConnectionFactoryImpl(ZQPAR::Params* pParams);

    /// Chooses the server or a node of its cluster, checks the versions and the privileges that the backend needs,
    /// keeps the node list and traces the server's variables.
    void Create();

    void Allocate(ZQDB::DbInnerConnection** ppConnection) override;
    void GetServerVersion(int32_t& nMajor, int32_t& nMinor, int32_t& nFlags) override;

    /// Warns of every variable below what the product needs. A Galera node that does not wait for the cluster before
    /// it reads fails it.
    void ReportEvents() override;
    void CheckConfiguration(ZQDB::DbInnerConnection& connection);

    // The choice of the server.
    static ServerKind GetServerKind(MySqlConnection& connection);
    std::wstring GetServerVariable(ZQDB::DbInnerConnection& connection, const std::wstring& name, bool bStatus);
    bool IsGaleraCluster(ZQDB::DbInnerConnection& connection);
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> SelectGaleraNode();

    /// The first node that answers, in list order; only the one that GALERA_PRIMARY_NODE names when that is set.
    /// Null when every node was skipped. The connection data are left pointing at the last node tried.
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnection> ConnectDirectlyToOneOfNodes(const std::vector<GaleraNode>& nodes,
                                                                         const std::wstring& login,
                                                                         const std::wstring& database);

    bool IsGalera() const { return m_bGalera; }
    const std::wstring& GaleraNodes() const { return m_wstrGaleraNodes; }

private:
    ZQDB::DbLiterals2* Literals() override { return &m_literals; }
    ZQDBPST::DbSqlPst* Catalogue() override { return &m_catalogue; }

    void CheckClientVersion() const;
    void SetLifetime();
    void SaveGaleraNodes() const;

    /// The user named the server: it may be any, so what is stored about the product's own must not lead elsewhere.
    bool IsNamedOnCommandLine() const;

    /// Later connections go to this host and port.
    void PointAt(const std::wstring& host, int32_t port);

    DbLiteralsImpl m_literals{static_cast<DbInnerConnectionFactory&>(*this)};
    ZQDBPST_MYSQL::CDbSqlPst m_catalogue{static_cast<DbInnerConnectionFactory&>(*this)};
    uint32_t m_nServerVersion = 0;
    ServerKind m_nServerKind = ServerMySql;
    std::wstring m_wstrGaleraNodes;
    bool m_bGalera = false;
    uint32_t m_lMaxConnLifeTimeMs = ZQDB::kConnectionLifetimeMs;
};

}  // namespace ZQDBMYSQL
