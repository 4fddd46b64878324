#include "server/db/connection_data.h"
#include "tests/server/db/suite/fixture.h"
#include "tests/support/postgres_server.h"

const suite::BackendUnderTest& suite::Subject() {
    static const BackendUnderTest subject{
        .dbType = ZQDB::kDbTypePostgres,
        .connectionData = [] { return support::PostgresServer::Shared().ConnectionData(); },
        .textType = L"TEXT",
        .binaryType = L"BYTEA",
        .timeType = L"TIMESTAMP(3)",
        .escapeModes = {L"SET standard_conforming_strings = on", L"SET standard_conforming_strings = off"},
        .returningRows =
            [](const std::wstring& select) { return L"CREATE TEMP TABLE __ttmp_rs_qgprepstmt_tmp_table AS " + select; },
        .createProcedure =
            LR"(
            CREATE OR REPLACE PROCEDURE suite_proc(n INT, INOUT twice INT, name TEXT, INOUT greeting TEXT,
                                                   INOUT tables VARCHAR[]) LANGUAGE plpgsql AS $$
            BEGIN
                twice := 2 * n;
                greeting := 'Hello ' || name;
                CREATE TEMP TABLE numbers AS VALUES (n), (n + 1);
                CREATE TEMP TABLE "Names" AS VALUES (name);
                tables := ARRAY['numbers', 'Names'];
            END $$)"};
    return subject;
}
