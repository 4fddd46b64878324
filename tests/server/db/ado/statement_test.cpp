/*
 * Checks how prepared statements turn markers and parameter descriptors into T-SQL batches, by
 * comparing what a TDS peer received. Parameters become variables declared with literal values
 * ahead of the statement, and outputs come back through a SELECT added at the end. Parameter
 * collections are lent from pools that the backend's start and stop calls control, so two tests
 * compare object addresses to see what is reused. The last test covers descriptors that are
 * refused when the statement is created.
 */
#include "server/db/ado/zqdb_mssql.h"
#include "tests/server/db/ado/fixture.h"

namespace ZQDBADO {
namespace {

using namespace ZQDB;
using support::TdsPeer;

class AdoStatements : public AdoBackend {
protected:
    /// The last batch that the peer received, but for the question whether it left a transaction open.
    static std::string LastBatch(const TdsPeer& peer) {
        std::vector<std::string> batches = peer.Batches();
        // The question may follow a batch, so it is removed wherever it stands; what is last then
        // is a batch that the test caused. With nothing left the result is an empty string.
        std::erase(batches, "SELECT @@TRANCOUNT");
        return batches.empty() ? "" : batches.back();
    }

    ZQSTD::CAutoPtr<DbPreparedStmt> Prepare(const InnerPtr& connection, const std::wstring& text,
                                            std::vector<prepstmt_parinfo_t> parameters,
                                            StatementType type = StatementText) {
        prepstmt_props_t props(text, parameters);
        // The type has to be in the properties before the statement is created from them. It
        // decides whether the text is sent as it is or taken as the name of a procedure to EXEC.
        props.m_nType = type;
        return connection->CreatePreparedStatement(L"statement", props);
    }
};

TEST_F(AdoStatements, WritesParametersAsLiteralsOnlyWhereMarkersStand) {
    const TdsPeer peer({.rules = Rules({Rule("^DECLARE @P1", R"([{"columns": [{"name": "a", "type": "int4"}],
                                                                   "rows": [[1]]}])"),
                                        Rule("^SELECT plain", "[]")})});
    const InnerPtr connection = ConnectTo(peer);
    const auto statement = Prepare(connection, L"SELECT ?, '?', N'it''s ?' -- ?\n/* ? /* ? */ */ ? FROM [a?b] \"c?\"",
                                   {{dbvtInt32, 0, kParamInput}, {dbvtNVarChar, 0, kParamInput}});
    const auto parameters = statement->GetParameters();
    parameters->Item(0)->Create(int32_t{-5}, dbvtInt32);
    // The declared length counts UTF-16 units: one for the Cyrillic letter, two for the emoji and
    // one for each of the five characters after it make nvarchar(8). The quote is doubled. T-SQL
    // drops a backslash with the newline after it inside a string, so that pair is written as two
    // backslashes and two newlines, of which the server keeps one each.
    parameters->Item(1)->Create(std::wstring(L"\u0436\U0001F600'x\\\ny"), dbvtNVarChar);
    EXPECT_EQ(statement->Execute(kRsDefault)->Fields()->Item(0)->GetInt(), 1);
    EXPECT_EQ(LastBatch(peer),
              "DECLARE @P1 int = -5, @P2 nvarchar(8) = N'\xD0\xB6\xF0\x9F\x98\x80''x\\\\\n\ny';\n"
              "SELECT @P1, '?', N'it''s ?' -- ?\n/* ? /* ? */ */ @P2 FROM [a?b] \"c?\"");

    // Without descriptors nothing is replaced, and the question mark reaches the server in place.
    const auto plain = Prepare(connection, L"SELECT plain ?", {});
    plain->ExecuteNoRs();
    EXPECT_EQ(LastBatch(peer), "SELECT plain ?");
}

TEST_F(AdoStatements, TakesParameterCollectionsFromAPoolAndBindsThemAnew) {
    const TdsPeer peer;
    const InnerPtr connection = ConnectTo(peer);
    const auto one = Prepare(connection, L"SELECT ?", {{dbvtInt32, 0, kParamInput}});
    const auto two = Prepare(connection, L"SELECT ?, ?", {{dbvtInt32, 0, kParamInput}, {dbvtInt32, 0, kParamInput}});
    ZQSTD::CAutoPtr<DbFields> first = one->GetParameters();
    // Kept for comparison alone; it isn't followed once the collection has gone back to the pool.
    const DbFields* address = first.Get();
    EXPECT_EQ(first->Count(), 1);
    first.Release();
    // The collection that came back last is the next one lent, now bound to the other statement.
    const ZQSTD::CAutoPtr<DbFields> second = two->GetParameters();
    EXPECT_EQ(second.Get(), address);
    EXPECT_EQ(second->Count(), 2);
    // The pooled collection is still lent to second, so this call has to come up with a different
    // one.
    const ZQSTD::CAutoPtr<DbFields> third = one->GetParameters();
    EXPECT_NE(third.Get(), address);
    EXPECT_EQ(third->Count(), 1);
}

TEST_F(AdoStatements, KeepsItsPoolsWhileAnyStartOfTheBackendLasts) {
    const TdsPeer peer;
    const InnerPtr connection = ConnectTo(peer);
    const auto statement = Prepare(connection, L"SELECT ?", {{dbvtInt32, 0, kParamInput}});
    // The temporary reference ends with this statement, which puts the collection back into the
    // pool. As long as the pool lives, the next call lends the same object.
    const DbFields* address = statement->GetParameters().Get();
    ZQDBMSSQL_Init();
    EXPECT_EQ(statement->GetParameters().Get(), address) << "a second start made new pools";
    ZQDBMSSQL_Deinit();
    EXPECT_EQ(statement->GetParameters().Get(), address) << "a stop that was not the last deleted the pools";
}

TEST_F(AdoStatements, ReadsOutputsAfterTheResultSetsOfAProcedure) {
    // The batch shows the whole scheme for a procedure: the input is declared with its value, the
    // output as NULL and passed with OUTPUT, and a closing SELECT brings the output back.
    const TdsPeer peer({.rules = Rules({Rule(
                            R"(^DECLARE @P1 int = 21, @P2 int = NULL;\nEXEC suite_proc @P1, @P2 OUTPUT;\nSELECT @P2$)",
                            R"([{"columns": [{"name": "n", "type": "int4"}], "rows": [[21], [22]]},
                                                 {"columns": [{"name": "", "type": "int4"}], "rows": [[42]]}])")})});
    const InnerPtr connection = ConnectTo(peer);
    const auto statement = Prepare(connection, L"suite_proc",
                                   {{dbvtInt32, 0, kParamInput}, {dbvtInt32, 0, kParamOutput}}, StatementProcedure);
    statement->GetParameters()->Item(0)->Create(int32_t{21}, dbvtInt32);
    const RecordsetPtr records = statement->Execute(kRsDefault);
    EXPECT_EQ(records->GetRecordCount(), 2);
    // The result that carries the outputs is taken in by the statement and not handed out as a
    // recordset, so the chain ends after the procedure's own result. The output is read once the
    // chain has been walked to that end.
    EXPECT_FALSE(records->GetNextRecordset());
    EXPECT_EQ(statement->GetParameters()->Item(1)->GetInt(), 42);
}

TEST_F(AdoStatements, RefusesBadDescriptors) {
    const TdsPeer peer;
    const InnerPtr connection = ConnectTo(peer);
    // The refusals come while the statement is being created: a direction of 0, a type number that
    // is not accepted, and an nvarchar output of size 0. A char output of size 0 is let through.
    EXPECT_ERROR(ZQSTD::ErrBadParameter, Prepare(connection, L"x", {{dbvtInt32, 0, 0}}));
    EXPECT_ERROR(ZQSTD::ErrBadParameter, Prepare(connection, L"x", {{static_cast<dbvalue_type_t>(19), 0, 1}}));
    EXPECT_ERROR(ERR_INVALID_PARAMETER, Prepare(connection, L"x", {{dbvtNVarChar, 0, kParamOutput}}));
    EXPECT_NO_THROW(Prepare(connection, L"x", {{dbvtChar, 0, kParamOutput}}));
}

}  // namespace
}  // namespace ZQDBADO
