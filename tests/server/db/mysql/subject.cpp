/*
 * Describes the MySQL backend to the shared test suite: its connection data, column types, escape
 * modes and a sample procedure.
 */
#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/mariadb_server.h"

const suite::BackendUnderTest& suite::Subject() {
    // Built once, at the first call, and shared from then on. For n = 5 the procedure sets twice
    // to 10 and returns the rows 5 and 6, then a second result with name.
    static const BackendUnderTest subject{
        .dbType = ZQDB::kDbTypeMySql,
        .connectionData = [] { return support::MariaDbServer::Shared().ConnectionData(); },
        .textType = L"LONGTEXT",
        .binaryType = L"LONGBLOB",
        .timeType = L"DATETIME(3)",
        .escapeModes = {L"SET sql_mode = DEFAULT", L"SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"},
        .returningRows = [](const std::wstring& select) { return select; },
        .createProcedure =
            LR"(
            CREATE OR REPLACE PROCEDURE suite_proc(IN n INT, OUT twice INT, IN name TEXT, INOUT greeting TEXT)
            BEGIN
                SET twice = 2 * n;
                SET greeting = CONCAT('Hello ', name);
                SELECT n UNION ALL SELECT n + 1;
                SELECT name;
            END)"};
    return subject;
}
