/*
 * Runs prepared statements and gives access to their parameters. Create builds the command with
 * its typed parameters and has to succeed first; GetParameters then hands out a pooled collection
 * that reaches the command's parameters, and Execute or ExecuteNoRs sends the command through Run.
 * A failed Create leaves no command behind, so later calls to GetParameters and Run raise an
 * error. Run traces the parameters and times the execution, and the two public methods differ in
 * whether the results become a chain of recordsets.
 */
#include "server/db/ado/statement.h"

#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/ado/result.h"
#include "server/db/backend/parameter_trace.h"
#include "std/base/query.h"
#include "std/conv/conv.h"

namespace ZQDBADO {
namespace {

using namespace platform::ado;

constexpr const char* kTracerName =
    "ZQDB::DbPrepStatementTracer<class ZQDBADO::DbAdoPreparedStmtImpl>::TraceParameters";

}  // namespace

bool DbAdoPrepStmtParametersImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<ZQDB::DbFields>(this, szTypeName, ppObject);
}

// The collection holds the statement itself, so its parameters stay reachable after the caller has
// let go of the statement.
void DbAdoPrepStmtParametersImpl::Create(ZQSTD::CAutoPtr<DbAdoPreparedStmtImpl> statement, CommandText command) {
    m_statement = std::move(statement);
    m_strCommand = std::move(command);
}

ZQSTD::CAutoPtr<ZQDB::DbValue> DbAdoPrepStmtParametersImpl::Item(const ZQDB::field_key_t& key) try {
    const Command& command = Statement().Command();
    ZQSTD::CAutoPtr<DbAdoRsParameterImpl> value = Pools().parameters->Get();
    // Unlike the cell of a result, the value is bound here but not read.
    value->Bind(key.bIndex ? command.Item(key.index) : command.Item(ZQSTD::OrEmpty(key.name)), m_strCommand);
    return value;
} catch (...) {
    ZQDBADO_CATCH(TextOf(m_strCommand));
}

int32_t DbAdoPrepStmtParametersImpl::Count() {
    return Statement().Command().ParameterCount();
}

std::wstring DbAdoPrepStmtParametersImpl::Name(const ZQDB::field_key_t& key) {
    const Command& command = Statement().Command();
    return key.bIndex ? command.Item(key.index)->Name() : command.Item(ZQSTD::OrEmpty(key.name))->Name();
}

// Single gate to the statement for Item, Count and Name: a collection that was not bound by Create
// raises an error here instead of following a null pointer.
DbAdoPreparedStmtImpl& DbAdoPrepStmtParametersImpl::Statement() const {
    if (!m_statement)
        throw ComError(kInvalidArgument, L"The parameters are bound to no statement");
    return *m_statement;
}

DbAdoPreparedStmtImpl::DbAdoPreparedStmtImpl() : ModuleClass(g_backend.objects) {}

bool DbAdoPreparedStmtImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<ZQDB::DbPreparedStmt>(this, szTypeName, ppObject);
}

DataType DbAdoPreparedStmtImpl::AdoType(ZQDB::dbvalue_type_t type) {
    // Indexed by the enum's value, so the order must match dbvalue_type_t: 3 gives adInteger and
    // 18 adVarBinary, while 19 lies past the end and is rejected.
    static constexpr DataType kTypes[] = {
        adEmpty,       adTinyInt,        adSmallInt, adInteger, adBigInt,   adUnsignedTinyInt, adUnsignedSmallInt,
        adUnsignedInt, adUnsignedBigInt, adSingle,   adDouble,  adBoolean,  adDBTimeStamp,     adChar,
        adVarChar,     adWChar,          adVarWChar, adBinary,  adVarBinary};
    if (type < 0 || static_cast<size_t>(type) >= std::size(kTypes))
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "m_nType");
    return kTypes[type];
}

void DbAdoPreparedStmtImpl::Create(std::shared_ptr<Connection> connection, const ZQDB::prepstmt_props_t& desc,
                                   bool* pbBroken) try {
    m_pConnection = std::move(connection);
    // The pointer is kept for the statement's whole life and handed to CaughtError on a later
    // failure, so the flag it points to must outlive the statement.
    m_pbBroken = pbBroken;
    m_pCommand = std::make_unique<platform::ado::Command>(m_pConnection);
    // An ADO command does not inherit the timeout of its connection, so it is copied here.
    m_pCommand->SetTimeout(m_pConnection->CommandTimeout());
    m_pCommand->SetText(desc.m_wstrText);
    // Recordsets, fields and values made from this statement share this one constant string
    // instead of copying the text.
    m_strCommand = std::make_shared<const std::wstring>(m_pCommand->Text());
    // Copied because Run reads it for the parameter trace long after the caller's description may
    // be gone.
    m_pstmtDesc = std::make_unique<ZQDB::prepstmt_props_t>(desc);
    m_pCommand->SetType(desc.m_nType == ZQDB::StatementText        ? adCmdText
                        : desc.m_nType == ZQDB::StatementProcedure ? adCmdStoredProc
                                                                   : adCmdUnspecified);
    for (const ZQDB::prepstmt_parinfo_t& parameter : desc.m_vecParameters) {
        const DataType type = AdoType(parameter.m_nType);
        // The values 1, 2 and 3 are ADO's input, output and input-output directions, which is why
        // the number can be cast directly. ADO's 4, a return value, is refused.
        if (parameter.m_nFlags < 1 || parameter.m_nFlags > 3)
            ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "m_nFlags");
        const auto direction = static_cast<ParameterDirection>(parameter.m_nFlags);
        int64_t size = parameter.m_nSize;
        // ADO wants a size for types of variable length. An input of size 0, such as an empty
        // string, is declared with 1; an output of size 0 has no room for an answer and is an
        // error. Other types keep the 0.
        if (size == 0) {
            const bool variable =
                type == adVarBinary || type == adLongVarBinary || type == adVarWChar || type == adVarChar;
            if (direction == adParamInput && variable)
                size = 1;
            else if (direction != adParamInput && variable)
                ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_INVALID_PARAMETER);
        }
        // Parameters are appended without names, so their order in the description decides which
        // marker each one fills.
        m_pCommand->Append(m_pCommand->CreateParameter(L"", type, direction, size));
        // Set inside the loop, so a statement without parameters is not marked as prepared.
        m_pCommand->SetPrepared(true);
    }
} catch (...) {
    // The error is converted before the resets below, because the conversion still needs the
    // connection.
    const ZQERR::ErrorPtr error = CaughtError(desc.m_wstrText, m_pConnection.get(), m_pbBroken);
    ZQERR::TraceError(error, ZQERR_SITE(kModule), {3, 3});
    m_pCommand.reset();
    m_pConnection.reset();
    ZQERR::Throw(error);
}

ZQSTD::CAutoPtr<ZQDB::DbFields> DbAdoPreparedStmtImpl::GetParameters() try {
    if (!m_pCommand)
        throw ComError(kInvalidArgument, L"The statement has no command");
    ZQSTD::CAutoPtr<DbAdoPrepStmtParametersImpl> parameters = Pools().statementParameters->Get();
    parameters->Create(ZQSTD::CAutoPtr<DbAdoPreparedStmtImpl>(this), m_strCommand);
    return parameters;
} catch (...) {
    ZQDBADO_CATCH(L"");
}

std::vector<ResultSet> DbAdoPreparedStmtImpl::Run() {
    if (!m_pCommand)
        throw ComError(kInvalidArgument, L"The statement has no command");
    TraceParameters(true);
    // The inner catch converts a failure while the connection is at hand, so what leaves the timed
    // call is already a layer error. The second trace below is reached only when the execution
    // succeeded.
    std::vector<ResultSet> results = g_backend.RunTimed(TextOf(m_strCommand).c_str(), [&] {
        try {
            return m_pCommand->Execute();
        } catch (...) {
            ZQERR::Throw(CaughtError(TextOf(m_strCommand), m_pConnection.get(), m_pbBroken));
        }
    });
    TraceParameters(false);
    return results;
}

// A failure to trace must not fail the statement, so it is reported and swallowed here.
void DbAdoPreparedStmtImpl::TraceParameters(bool bBefore) noexcept {
    try {
        ZQDB::TraceParameterLine(*this, *m_pstmtDesc, bBefore);
    } catch (...) {
        // A layer error is converted as this backend converts them, here with no connection and no statement text.
        ZQERR::TraceError(CaughtError(L"", nullptr, nullptr), {kModule, __FILE__, __LINE__, kTracerName}, {3, 1});
    }
}

// The requested recordset type is ignored. The results are already in memory when the client-side
// recordset adopts them, and passing false makes CreateRecordset link all of them into the chain.
ZQSTD::CAutoPtr<ZQDB::DbRecordset> DbAdoPreparedStmtImpl::Execute(uint8_t /*nRsType*/) try {
    auto results = std::make_shared<std::vector<ResultSet>>(Run());
    auto recordset = std::make_shared<Recordset>();
    recordset->SetCursorLocation(adUseClient);
    recordset->Adopt(std::move(results));
    return CreateRecordset(recordset, m_strCommand, false);
} catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(TextOf(m_strCommand), m_pConnection.get(), m_pbBroken), ZQERR_SITE(kModule));
}

// Drops the results without building recordsets, but reports errors with the same connection and
// flag as Execute.
void DbAdoPreparedStmtImpl::ExecuteNoRs() try { Run(); } catch (...) {
    ZQDBADO::TraceAndRethrow(CaughtError(TextOf(m_strCommand), m_pConnection.get(), m_pbBroken), ZQERR_SITE(kModule));
}

}  // namespace ZQDBADO
