#include "server/db/connection_data.h"
#include "server/db/mysql/factory.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/mariadb_server.h"

namespace ZQDBMYSQL {
namespace {

using namespace ZQDB;
using support::MariaDbServer;

class MariaDb : public suite::Connected {
protected:
    ZQPAR::ParamsPtr DataWith(std::initializer_list<ZQPAR::param_entry_t> changes) const {
        const ZQPAR::ParamsPtr data = m_server.ConnectionData();
        data->CopyFrom(ZQPAR::MakeParams(changes));
        return data;
    }

    MariaDbServer& m_server = MariaDbServer::Shared();
};

TEST_F(MariaDb, SetsTheSessionUp) {
    EXPECT_EQ(Select(L"@@session.tx_isolation")->GetWstring(), L"READ-COMMITTED");
    EXPECT_EQ(Select(L"@@session.max_sp_recursion_depth")->GetInt(), 100);
    EXPECT_EQ(Select(L"@@session.autocommit")->GetInt(), 1);
    EXPECT_EQ(Select(L"@@character_set_client")->GetWstring(), L"utf8mb4");
    EXPECT_EQ(Select(L"CONNECTION_ID()")->GetLongLong(), m_connection->GetSessionId());
    EXPECT_EQ(Select(L"'\U0001F600'")->GetWstring(), L"\U0001F600");
}

}  // namespace
}  // namespace ZQDBMYSQL
