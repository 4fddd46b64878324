/*
 * Runs prepared statements on the client's side: parameters are kept as values and written into
 * the text as literals when the statement runs. Callers fill the values through GetParameters;
 * Execute and ExecuteNoRs both lead to Run, which traces the parameters, calls the backend's
 * ExecuteTextI or ExecuteProcI and traces the outputs. The backend builds its text with
 * TextWithParameters or ParameterLiteral, and may fetch outputs with ReadOutputs. The values live
 * as long as the statement, so they carry over from one run to the next.
 */
#include "server/db/backend/statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "server/db/backend/markers.h"
#include "server/db/backend/quoting.h"
#include "server/db/calendar.h"
#include "std/base/query.h"
#include "std/conv/conv.h"

namespace ZQDB {
namespace {

/// A parameter is NULL by its type alone: -1 seconds is 1969-12-31 23:59:59 like any other moment. A value holds only
/// moments that the calendar knows, so one that it does not is a fault, never a NULL.
std::wstring DateTimeLiteral(int64_t seconds) {
    const std::optional<CivilTime> time = ToCivilTime(seconds);
    ZQSTD_CHECK(time, seconds);
    // Only the year is padded: 0 seconds gives '1970-1-1 0:0:0'.
    return ZQSTD::Format(L"'%04d-%d-%d %d:%d:%d'", time->year, time->month, time->day, time->hour, time->minute,
                         time->second);
}

/// The fewest digits that read back as the same number.
std::wstring RoundTripDigits(double value) {
    char digits[32];
    return {digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr};
}

}  // namespace

class EmulatedStatement::DbPrepStmtEmuParametersImpl : public DbFields {
public:
    explicit DbPrepStmtEmuParametersImpl(EmulatedStatement* statement) : m_statement(statement) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<DbFields>(this, szTypeName, ppObject);
    }

    ZQSTD::CAutoPtr<DbValue> Item(const field_key_t& key) override try {
        if (!key.bIndex)
            ZQSTD_THROW(ZQSTD::ErrNotImplemented);
        // A negative index turns into a huge size_t on the way into Value, whose single comparison
        // therefore refuses it too.
        return &m_statement->Value(key.index);
    } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_statement->m_backend);
    }

    int32_t Count() override { return static_cast<int32_t>(m_statement->m_values.size()); }
    std::wstring Name(const field_key_t& /*key*/) override { return {}; }

private:
    ZQSTD::CAutoPtr<EmulatedStatement> m_statement;
};

EmulatedStatement::EmulatedStatement(BackendModule& backend, const wchar_t* szwName, const prepstmt_props_t& stmt) try
    : ModuleClass(backend.objects), m_backend(backend), m_stmtDesc(stmt), m_name(szwName) {
    ZQSTD_CHECK(stmt.m_nType == StatementText || stmt.m_nType == StatementProcedure, stmt.m_nType);
    // Every parameter has its own value from the start, at the same index as its description;
    // ReadOutputs relies on the two lists running in step.
    while (m_values.size() < stmt.m_vecParameters.size())
        m_values.emplace_back(ZQSTD::MakeObject<DbValueBaseImpl>(backend));
} catch (...) {
    // Members are already destroyed in the handler of a constructor's try block, so it uses the
    // argument and not m_backend.
    ZQERR::Throw(ZQDB_TRACE_CAUGHT(backend, {5, 3}));
}

bool EmulatedStatement::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<DbPreparedStmt>(this, szTypeName, ppObject);
}

ZQSTD::CAutoPtr<DbFields> EmulatedStatement::GetParameters() {
    return ZQSTD::MakeObject<DbPrepStmtEmuParametersImpl>(this);
}

ZQSTD::CAutoPtr<DbRecordset> EmulatedStatement::Execute(uint8_t nRsType) {
    return Run(nRsType + 1);
}

void EmulatedStatement::ExecuteNoRs() {
    Run(dbic_rs_no);
}

std::wstring EmulatedStatement::ParameterLiteral(size_t index) const {
    // The literal follows the type of the value now held, not the declared one. A value that was
    // never set has no kind and becomes NULL.
    DbValue& value = Value(index);
    switch (KindOf(value.GetType())) {
    case ValueKind::Numeric:
        return value.ToString();
    case ValueKind::Floating:
        return RealLiteral(value);
    case ValueKind::Time:
        return DateTimeLiteral(value.GetTime());
    case ValueKind::String:
        return TextLiteral(value.GetWstring(), value.GetType());
    case ValueKind::Binary:
        return BytesLiteral(value.GetBinaryView());
    default:
        return kNullLiteral;
    }
}

std::wstring EmulatedStatement::TextWithParameters(bool backslashEscapes) const {
    return ReplaceMarkers(m_stmtDesc.m_wstrText, backslashEscapes,
                          [this](size_t index) { return ParameterLiteral(index); });
}

int32_t EmulatedStatement::OutputCount() const {
    const std::vector<prepstmt_parinfo_t>& parameters = m_stmtDesc.m_vecParameters;
    return static_cast<int32_t>(std::count_if(parameters.begin(), parameters.end(), IsOutput));
}

void EmulatedStatement::ReadOutputs(DbFields& record) {
    // Counts output parameters only. For in, out, in, out the parameters 1 and 3 are read from
    // fields 0 and 1, so the record must hold the outputs in the order of their declaration.
    int32_t field = 0;
    for (size_t index = 0; index < m_values.size(); ++index) {
        if (const prepstmt_parinfo_t& parameter = m_stmtDesc.m_vecParameters[index]; IsOutput(parameter))
            m_values[index]->CopyFromAs(record.Item(field++), parameter.m_nType);
    }
}

ZQSTD::CAutoPtr<DbRecordset> EmulatedStatement::Run(int32_t nRsType) {
    return m_backend.RunTimed(m_name.c_str(), [&] {
        TraceParameters(*this, m_stmtDesc, true, m_backend.statementTracerName);
        auto records = m_stmtDesc.m_nType == StatementText ? ExecuteTextI(nRsType) : ExecuteProcI(nRsType);
        // Not reached when the run throws, so a failed statement leaves only the first trace.
        TraceParameters(*this, m_stmtDesc, false, m_backend.statementTracerName);
        return records;
    });
}

DbValueBaseImpl& EmulatedStatement::Value(size_t index) const {
    if (index >= m_values.size())
        ZQSTD_THROW(ZQSTD::ErrOutOfRange);
    return *m_values[index];
}

std::wstring EmulatedStatement::RealLiteral(DbValue& value) const {
    // Digits kept as text are written as they are, since going through a double could round them.
    if (const std::string_view digits = value.GetDecimalText(); !digits.empty())
        return ZQSTD::Utf8ToWide(digits);
    // A single is narrowed to float and widened again, so 0.1 is written as 0.10000000149011612,
    // the number that the float really holds.
    const double number = value.GetType() == dbvtSingle ? value.GetFloat() : value.GetDouble();
    return std::isfinite(number) ? RoundTripDigits(number) : NonFiniteLiteral(number);
}

}  // namespace ZQDB
