/*
 * Gives callers a cursor over results that already lie in memory. CreateRecordset chains the
 * results and puts a DbRecordsetImpl on the first; its Fields() binds a fields object to the
 * present position, and Item() there binds a value to one cell, which is decoded when first read.
 * Recordset, fields and values share the RsWrapper, so each of them keeps the data alive. Fields
 * and values come from pools and are bound anew each time they are handed out.
 */
#include "server/db/backend/recordset.h"

#include "server/db/backend/rs_pool.h"
#include "server/db/backend/value.h"
#include "std/base/query.h"
#include "std/conv/conv.h"

namespace ZQDB {

namespace {

constexpr size_t kPooledFields = 20;
constexpr size_t kPooledValues = 100;
// One step before record 0, so that MovePrevious from the first record lands here by plain
// subtraction.
constexpr int64_t kBeforeFirst = -1;

void TraceResult(const BackendModule& backend, int64_t records, std::wstring_view command) {
    ZQSTD_TRACE(4, backend.name,
                L"CreateRecordset: pCurrent->State=0x%X, pCurrent->RecordCount=%d from the command '%ls'\n",
                records != 0, records, command);
}

}  // namespace

/// One cell, decoded at its first read. It cannot be changed.
class DbRsValueImpl : public DbValueBaseImpl {
public:
    explicit DbRsValueImpl(std::shared_ptr<RsWrapper> result)
        : DbValueBaseImpl(result->Backend()), m_result(std::move(result)) {}

    // A pooled value still carries what its last user read, so that has to go before the new cell
    // is set; otherwise the next read would answer with the old cell.
    void Bind(int64_t row, int32_t column) {
        DropData();
        m_cell = m_result->Cell(row, column);
        m_column = column;
    }

private:
    void get_Value(ValueData& data, dbvalue_type_t nType) override try {
        // NULL is settled before the type is looked at, so a NULL cell reads as NULL whatever type
        // is asked for.
        if (!m_cell)
            return data.SetNull();
        ZQSTD_ASSERT_TEXT(KindOf(nType) != ValueKind::Unknown, R"(!"Unexpected type")");
        m_result->Decode(*m_cell, m_column, nType, data);
    } catch (...) {
        const ZQERR::ErrorPtr error = ZQDB_TRACE_CAUGHT(m_backend, {5, 4});
        ZQSTD_TRACE(1, m_backend.name, m_backend.cellTraceText, m_backend.Qualify("DbRsValueImpl::get_Value"),
                    m_cell.value_or(""));
        ZQERR::Throw(error);
    }

    // DbValueBaseImpl::Replace calls this before it touches the data, so a refused Create or Clear
    // leaves the cell's value as it was.
    void put_Value(const ValueData& /*data*/) override { ZQSTD_THROW(ZQSTD::ErrNotPermitted); }
    const wchar_t* SourceText() const override { return m_result->Command().c_str(); }

    std::shared_ptr<RsWrapper> m_result;
    std::optional<std::string_view> m_cell;
    int32_t m_column = 0;
};

/// The fields of the record that the cursor stood on when they were asked for.
class DbDBFieldsImpl : public DbFields {
public:
    explicit DbDBFieldsImpl(std::shared_ptr<RsWrapper> result) : m_result(std::move(result)) {}

    void Bind(int64_t position) { m_nPos = position; }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<DbFields>(this, szTypeName, ppObject);
    }

    ZQSTD::CAutoPtr<DbValue> Item(const field_key_t& key) override try {
        // The position was copied when the fields were asked for, and may be kBeforeFirst or the
        // record count. Count and Name work there too; a value needs a record.
        if (m_nPos < 0 || m_nPos >= m_result->RecordCount())
            m_result->ThrowNoRecord();
        const int32_t column = m_result->GetFieldIndex(key);
        // A value that its caller has released is taken again. When all the pooled ones are still
        // held and the pool is full at 100, the new value is simply freed by its last holder.
        ZQSTD::CAutoPtr<DbRsValueImpl> value = m_values.Take(m_result);
        value->Bind(m_nPos, column);
        return value;
    } catch (...) {
        ZQERR::Throw(ZQDB_TRACE_CAUGHT(m_result->Backend(), {5, 3}));
    }

    int32_t Count() override { return m_result->FieldCount(); }

    std::wstring Name(const field_key_t& key) override try {
        return ZQSTD::Utf8ToWide(m_result->FieldName(m_result->GetFieldIndex(key)));
    } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_result->Backend());
    }

private:
    std::shared_ptr<RsWrapper> m_result;
    int64_t m_nPos = 0;
    RsPool<DbRsValueImpl, kPooledValues> m_values;
};

/// A cursor on one result. Its position runs from kBeforeFirst to the number of records.
class DbRecordsetImpl : public DbRecordset, private ZQSTD::ModuleClass {
public:
    DbRecordsetImpl(BackendModule& backend, std::shared_ptr<RsWrapper> result)
        : ModuleClass(backend.objects), m_backend(backend), m_result(std::move(result)) {
        TraceCount("DbRecordsetImpl::DbRecordsetImpl", ++m_backend.recordsets);
    }

    ~DbRecordsetImpl() override { TraceCount("DbRecordsetImpl::~DbRecordsetImpl", --m_backend.recordsets); }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<DbRecordset>(this, szTypeName, ppObject);
    }

    void Move(int64_t offset) override try {
        ZQSTD_CHECK(offset != kPosUnknown, offset);
        // The two marks are sorted out before the range check, which is for record numbers. On an
        // empty or closed recordset they do nothing, while any record number is out of range
        // there.
        if (offset == kPosBof || offset == kPosEof) {
            if (Records() > 0)
                MoveI(offset == kPosBof ? kBeforeFirst : Records());
        } else if (offset >= 0 && offset < Records()) {
            MoveI(offset);
        } else {
            ZQSTD_THROW(ZQSTD::ErrOutOfRange);
        }
    } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_backend);
    }

    void MoveNext() override try {
        // With 3 records the cursor goes from 2 to 3, which is the end. A further call leaves it
        // at 3 and lets the result decide whether that is an error. On a closed recordset nothing
        // happens.
        if (m_position < Records())
            ++m_position;
        else if (m_result)
            m_result->OnMovePastEnd();
    } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_backend);
    }

    // From record 0 this reaches kBeforeFirst; one more call would give -2, which MoveI refuses.
    void MovePrevious() override try { MoveI(m_position - 1); } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_backend);
    }

    void MoveFirst() override { MoveI(0); }

    void MoveLast() override {
        if (Records() > 0)
            MoveI(Records() - 1);
    }

    // Fields and values already handed out hold the result themselves and stay readable. With no
    // result the record count is 0, so position 0 makes both DbEOF and DbBOF true.
    void Close() override {
        m_fields.Clear();
        m_result.reset();
        m_position = 0;
    }

    ZQSTD::CAutoPtr<DbRecordset> GetNextRecordset() override {
        if (!m_result || !m_result->Next())
            return nullptr;
        // The new recordset has its own cursor, and this one stays where it is. Calling again
        // gives another cursor on the same next result, so a caller walks the chain by asking each
        // new recordset in turn.
        return ZQSTD::MakeObject<DbRecordsetImpl>(m_backend, m_result->Next());
    }

    bool DbEOF() override { return m_position == Records(); }
    bool DbBOF() override { return m_position == kBeforeFirst || Records() == 0; }

    int64_t Position() override {
        // An empty result has to be answered first, since DbBOF is also true for it and would
        // report kPosBof.
        if (Records() == 0)
            return kPosUnknown;
        if (DbBOF())
            return kPosBof;
        return DbEOF() ? kPosEof : m_position;
    }

    int64_t GetRecordCount() override { return Records(); }

    ZQSTD::CAutoPtr<DbFields> Fields() override try {
        if (!m_result)
            ZQERR_THROW(kModule, ERR_RECORDSET_CLOSED);
        if (m_position == kBeforeFirst || m_position == Records())
            ZQSTD_TRACE(3, m_backend.name, L"Empty rs\n");
        ZQSTD::CAutoPtr<DbDBFieldsImpl> fields = m_fields.Take(m_result);
        fields->Bind(m_position);
        return fields;
    } catch (...) {
        ZQDB_TRACE_AND_RETHROW(m_backend);
    }

private:
    int64_t Records() const { return m_result ? m_result->RecordCount() : 0; }

    // Checks the lower bound only. Callers must not pass more than Records(), as DbEOF compares
    // for equality and would miss a position beyond it.
    void MoveI(int64_t position) {
        if (!m_result)
            return;
        if (position < kBeforeFirst)
            ZQSTD_THROW(ZQSTD::ErrOutOfRange);
        m_position = position;
    }

    void TraceCount(const char* function, int32_t count) const {
        ZQSTD_TRACE(4, m_backend.name, L"%hs(%p), g_cfRs=%ld", m_backend.Qualify(function), this, count);
    }

    BackendModule& m_backend;
    std::shared_ptr<RsWrapper> m_result;
    int64_t m_position = 0;
    RsPool<DbDBFieldsImpl, kPooledFields> m_fields;
};

ZQSTD::CAutoPtr<DbRecordset> CreateRecordset(BackendModule& backend, std::wstring_view command, ResultList results) {
    // Traced before Chain, which moves the results out of the list.
    for (const std::unique_ptr<RsWrapper>& result : results)
        TraceResult(backend, result->RecordCount(), command);
    if (results.empty())
        TraceResult(backend, 0, command);
    return ZQSTD::MakeObject<DbRecordsetImpl>(backend, RsWrapper::Chain(command, std::move(results)));
}

}  // namespace ZQDB
