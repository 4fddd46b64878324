#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "server/db/backends.h"
#include "server/db/literals.h"
#include "std/base/module.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/par/access.h"
#include "tests/server/db/inner_connection.h"
#include "tests/server/db/records.h"
#include "tests/support/environment.h"
#include "tests/support/errors.h"

namespace suite {

/// What the suite must know about a backend and its dialect.
struct BackendUnderTest {
    const wchar_t* dbType;

    /// For a real server, as a user who may create tables and procedures and end other sessions.
    std::function<ZQPAR::ParamsPtr()> connectionData;

    /// Column types: any Unicode text, any bytes, a time with milliseconds.
    std::wstring textType, binaryType, timeType;

    /// Statements that put a session into each of the server's ways of reading backslashes, the default first.
    std::vector<std::wstring> escapeModes;

    /// The text of a prepared statement that returns the rows of a SELECT.
    std::function<std::wstring(const std::wstring& select)> returningRows;

    /// Creates or replaces the procedure suite_proc(int n, output int twice, text name, output text greeting), which
    /// sets twice = 2 * n and greeting = 'Hello ' + name and returns two result sets: the rows n and n + 1, then name.
    std::wstring createProcedure;

    /// The name that reaches the temporary table "list" when no temporary table is asked for.
    std::wstring temporaryList = L"__ttmp_list";

    /// The literal of no bytes, for a column of binaryType.
    std::wstring emptyBinary = L"''";

    /// The report that starts the trace of a failed statement.
    std::string errorReport = "Database error occured: ";

    /// The default maximum of ordinary connections, and the number of commands after which a fresh connection asks
    /// to be recreated (setting the session up takes a few uses).
    int32_t maxOrdinaryConnections = 100;
    int commandsBeforeRecreate = 3998;

    /// Whether the connection also runs narrow text, and refuses server-side result sets.
    bool narrowText = true;

    /// Whether recordsets, fields and cells are the shared ones of server/db/backend, with their refusals. The SQL
    /// Server backend has its own, after the rules of its cursor layer, tested with it.
    bool sharedResults = true;

    /// Whether the literals refuse a bare "#" as a table and a type name whose parentheses do not pair.
    bool checkedNames = true;

    /// Cases that this server cannot serve, as "Suite.Case", each with the reason; they are skipped with it.
    std::map<std::string, std::string> refused = {};
};

/// Defined by each backend's test program.
const BackendUnderTest& Subject();

/// Texts that try to leave a literal, a block or a parameter's place.
inline const std::wstring kHostileTexts[] = {
    L"",
    L"O'Brien",
    L"'); DROP TABLE t; --",
    L"ends in \\",
    L"\\'; SELECT 1; --",
    L"\\\\''\\n\\x41",
    L"a$$b $tag$ $1 $$",
    L"? '?' %s %1",
    L"\"double\" `back` /* open",
    L"tab\tline\r\nend\x1A",
    L"\u00E9\u4E2D\U0001F600",
};

using InnerPtr = ZQSTD::CAutoPtr<ZQDB::DbInnerConnection>;
using RecordsetPtr = ZQSTD::CAutoPtr<ZQDB::DbRecordset>;
using StatementPtr = ZQSTD::CAutoPtr<ZQDB::DbPreparedStmt>;
using ValuePtr = ZQSTD::CAutoPtr<ZQDB::DbValue>;

/// The backend's factory and one connection of it.
class Connected : public testing::Test {
protected:
    /// The kind that asks a connection for all result sets.
    static constexpr int32_t kAllResults = ZQDB::kRsDefault + 1;

    /// Throws what the backend hands back.
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnectionFactory> CreateFactory(ZQPAR::Params* data) const {
        return ZQDB::CreateInnerFactory(m_backend, data);
    }

    static InnerPtr Connect(ZQDB::DbInnerConnectionFactory* factory) { return ZQDB::AllocateInner(factory); }

    void Execute(const std::wstring& text) const { m_connection->ExecuteQuery(text, ZQDB::dbic_rs_no); }
    RecordsetPtr Query(const std::wstring& text) const { return m_connection->ExecuteQuery(text, kAllResults); }

    static ValuePtr Select(ZQDB::DbInnerConnection* connection, const std::wstring& list) {
        return connection->ExecuteQuery(L"SELECT " + list, kAllResults)->Fields()->Item(0);
    }

    ValuePtr Select(const std::wstring& list) const { return Select(m_connection, list); }

    /// A new table t with these columns.
    void CreateTable(const std::wstring& columns) const {
        Execute(L"DROP TABLE IF EXISTS t");
        Execute(L"CREATE TABLE t (" + columns + L")");
    }

    StatementPtr Prepare(const std::wstring& text, const std::vector<ZQDB::prepstmt_parinfo_t>& parameters = {},
                         ZQDB::StatementType type = ZQDB::StatementText) const {
        ZQDB::prepstmt_props_t props(text, parameters);
        props.m_nType = type;
        return m_connection->CreatePreparedStatement(L"statement", props);
    }

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const auto refusal = Subject().refused.find(std::string(test->test_suite_name()) + "." + test->name());
        if (refusal != Subject().refused.end())
            GTEST_SKIP() << refusal->second;
    }

    support::FreshProfile m_profile;
    ZQSTD::ModuleScope m_params{ZQPAR_Initialize, ZQPAR_Deinitialize};
    ZQDB::Backend m_backend = ZQDB::FindBackend(Subject().dbType);
    ZQSTD::ModuleScope m_module{m_backend.m_pInitializer, m_backend.m_pDeinitializer};
    ZQSTD::CAutoPtr<ZQDB::DbInnerConnectionFactory> m_factory = CreateFactory(Subject().connectionData());
    ZQSTD::CAutoPtr<ZQDB::DbLiterals2> m_literals = ZQSTD::QueryAs<ZQDB::DbLiterals2>(m_factory);
    InnerPtr m_connection = Connect(m_factory);
};

}  // namespace suite
