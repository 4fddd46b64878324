#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/tsql_server.h"

namespace {

/// What the test peer cannot serve, though SQL Server does; the scripted peer covers these in tests/server/db/ado.
std::map<std::string, std::string> PeerRefusals() {
    if (support::TsqlServer::PeerDir().empty())
        return {};
    return {
        {"Literals.NoNameLeavesItsQuotes",
         "the peer reads no ']]' inside a bracketed name ('syntax error at or near')"},
    };
}

}  // namespace

const suite::BackendUnderTest& suite::Subject() {
    static const BackendUnderTest subject{
        .dbType = ZQDB::kDbTypeSqlServer,
        .connectionData = [] { return support::TsqlServer::FromEnvironment().ConnectionData(); },
        .textType = L"NVARCHAR(MAX)",
        .binaryType = L"VARBINARY(MAX)",
        .timeType = L"DATETIME2(3)",
        // T-SQL reads a backslash as itself; what changes the reading of quotes is QUOTED_IDENTIFIER.
        .escapeModes = {L"SET QUOTED_IDENTIFIER ON", L"SET QUOTED_IDENTIFIER OFF"},
        .returningRows = [](const std::wstring& select) { return select; },
        // CREATE PROCEDURE must open its batch, so it runs inside EXEC.
        .createProcedure =
            LR"(
            IF OBJECT_ID('suite_proc') IS NOT NULL DROP PROCEDURE suite_proc;
            EXEC(N'CREATE PROCEDURE suite_proc @n INT, @twice BIGINT OUTPUT, @name NVARCHAR(100),
                                               @greeting NVARCHAR(50) OUTPUT AS
            BEGIN
                SET @twice = 2 * @n;
                SET @greeting = N''Hello '' + @name;
                SELECT @n UNION ALL SELECT @n + 1;
                SELECT @name;
            END'))",
        .temporaryList = L"#list",
        .emptyBinary = L"0x",
        .errorReport = "Database error occurred: ",
        .maxOrdinaryConnections = 200,
        .commandsBeforeRecreate = 2000,  // A command counts twice.
        .narrowText = false,
        .sharedResults = false,
        .checkedNames = false,
        .refused = PeerRefusals()};
    return subject;
}
