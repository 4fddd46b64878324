/*
 * Presents ADO recordsets as a linked chain of layer recordsets and serves their cells through
 * pooled objects. CreateRecordset links the results of a batch; Fields then takes a field
 * collection from the pools and binds it to the current record, and Item on that collection takes
 * a pooled value and reads the cell at once. The pools must exist first: CreatePools installs
 * them, and after DeletePools a request for fields or values raises an error. The command text
 * travels along the whole path so that an error can name the statement it came from.
 */
#include "server/db/ado/result.h"

#include <optional>

#include "server/db/ado/errors.h"
#include "server/db/ado/module.h"
#include "server/db/ado/statement.h"
#include "std/base/module.h"
#include "std/base/query.h"
#include "std/conv/conv.h"
#include "std/strings/strings.h"

namespace ZQDBADO {
namespace {

using platform::ado::Recordset;
using RecordsetPtr = std::shared_ptr<Recordset>;

// One result of a batch. A closed one stays usable: moves do nothing, DbEOF and DbBOF answer true,
// the position is unknown and a first request for the count gives 0. Fields is the exception and
// throws.
class DbAdoDbRecordsetImpl : public ZQDB::DbRecordset, private ZQSTD::ModuleClass {
public:
    DbAdoDbRecordsetImpl(RecordsetPtr recordset, CommandText command, ZQSTD::CAutoPtr<ZQDB::DbRecordset> next)
        : ModuleClass(g_backend.objects),
          m_pRs(std::move(recordset)),
          m_pNext(std::move(next)),
          m_strCommand(std::move(command)) {
        const int32_t count = ++g_backend.recordsets;
        ZQSTD_TRACE(4, kModule, L"%hs(%p), g_cfRs=%ld", "ZQDBADO::DbAdoDbRecordsetImpl::DbAdoDbRecordsetImpl", this,
                    count);
        // State 0 is ADO's closed state, which a statement that returns no rows, such as an
        // UPDATE, produces.
        m_bClosed = m_pRs->State() == 0;
    }
    ~DbAdoDbRecordsetImpl() override {
        const int32_t count = --g_backend.recordsets;
        ZQSTD_TRACE(4, kModule, L"%hs(%p), g_cfRs=%ld", "ZQDBADO::DbAdoDbRecordsetImpl::~DbAdoDbRecordsetImpl", this,
                    count);
    }

    bool QueryInterface(const char* szTypeName, void** ppObject) override {
        return ZQSTD::AnswerQuery<ZQDB::DbRecordset>(this, szTypeName, ppObject);
    }

    void Move(int64_t nPos) override try {
        ZQSTD_CHECK(nPos != -1, offset);
        if (m_bClosed)
            return;
        // One step on from the last record lands behind the end. The tests skip the move when the
        // cursor is already there or there is no record to start from, where ADO would raise an
        // error. The branch for the beginning mirrors this.
        if (nPos == ZQDB::kPosEof) {
            if (!DbEOF() && !IsEmpty())
                m_pRs->Move(1, platform::ado::adBookmarkLast);
        } else if (nPos == ZQDB::kPosBof) {
            if (!DbBOF() && !IsEmpty())
                m_pRs->Move(-1, platform::ado::adBookmarkFirst);
        } else {
            // Positions count from 0 here, relative to the first record: 0 stays on the first and
            // 4 reaches the fifth. Position returns numbers on the same scale.
            m_pRs->Move(nPos, platform::ado::adBookmarkFirst);
        }
    } catch (...) {
        ZQDBADO_CATCH(TextOf(m_strCommand));
    }

    void MoveNext() override {
        Run("ZQDBADO::DbAdoDbRecordsetImpl::MoveNext", [&] { m_pRs->MoveNext(); });
    }
    void MovePrevious() override {
        Run("ZQDBADO::DbAdoDbRecordsetImpl::MovePrevious", [&] { m_pRs->MovePrevious(); });
    }
    void MoveFirst() override {
        Run("ZQDBADO::DbAdoDbRecordsetImpl::MoveFirst", [&] { m_pRs->MoveFirst(); });
    }
    void MoveLast() override {
        Run("ZQDBADO::DbAdoDbRecordsetImpl::MoveLast", [&] { m_pRs->MoveLast(); });
    }

    void Close() override try {
        if (!m_bClosed) {
            m_pRs->Close();
            // The flag follows what the recordset reports after the call instead of assuming that
            // it closed.
            m_bClosed = m_pRs->State() == 0;
        }
        // Only an explicit Close drops the rest of the chain.
        m_pNext.Release();
    } catch (...) {
        ZQDBADO_CATCH(TextOf(m_strCommand));
    }

    // The link is kept, so asking twice gives the same recordset. After Close there is none.
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> GetNextRecordset() override { return m_pNext; }

    bool DbEOF() override {
        // The flag is tested first because ADO raises an error when a closed recordset is asked
        // for its end.
        return m_bClosed || Ask("ZQDBADO::DbAdoDbRecordsetImpl::DbEOF", [&] { return m_pRs->IsEOF(); });
    }
    bool DbBOF() override {
        return m_bClosed || Ask("ZQDBADO::DbAdoDbRecordsetImpl::DbBOF", [&] { return m_pRs->IsBOF(); });
    }

    int64_t Position() override {
        if (m_bClosed)
            return ZQDB::kPosUnknown;
        const int64_t position =
            Ask("ZQDBADO::DbAdoDbRecordsetImpl::Position", [&] { return m_pRs->AbsolutePosition(); });
        // ADO counts records from 1 and reports places outside them as negative numbers. Position
        // 1 becomes 0, while a negative answer passes unchanged.
        return position >= 1 ? position - 1 : position;
    }

    int64_t GetRecordCount() override {
        // Asked once and kept, so a count obtained before Close is still returned after it.
        if (m_lRecords == -1) {
            if (m_bClosed) {
                m_lRecords = 0;
            } else {
                m_lRecords = Ask("ZQDBADO::DbAdoDbRecordsetImpl::GetRecordCount", [&] {
                    const int64_t count = m_pRs->RecordCount();
                    ZQSTD_ASSERT_TEXT(count >= 0, "lRecordCount >= 0");
                    return count;
                });
            }
        }
        ZQSTD_ASSERT_TEXT(m_lRecords >= 0, "m_lRecords >= 0");
        return m_lRecords;
    }

    ZQSTD::CAutoPtr<ZQDB::DbFields> Fields() override try {
        if (m_bClosed)
            ZQERR_THROW(ZQDB::kModule, ZQDB::ERR_RECORDSET_CLOSED);
        // Each call takes a collection of its own, bound to the record that is current now.
        ZQSTD::CAutoPtr<DbAdoDBFieldsImpl> fields = Pools().fields->Get();
        fields->Create(m_pRs, m_strCommand);
        return fields;
    } catch (...) {
        ZQDBADO_CATCH(TextOf(m_strCommand));
    }

private:
    bool IsEmpty() {
        // Both ends at once is ADO's sign of a recordset without records. The answer is kept,
        // because the cursor's later moves do not change it; -1 means not asked yet.
        if (m_nEmpty == -1)
            m_nEmpty = m_bClosed || (m_pRs->IsEOF() && m_pRs->IsBOF()) ? 1 : 0;
        ZQSTD_ASSERT_TEXT(0 == m_nEmpty || 1 == m_nEmpty, "0 == m_nEmpty || 1 == m_nEmpty");
        return m_nEmpty != 0;
    }

    /// Runs a move of an open result; its errors are traced under `name`.
    template <class Action>
    void Run(const char* name, Action action) try {
        if (!m_bClosed)
            action();
    } catch (...) {
        ZQDBADO::TraceAndRethrow(CaughtError(TextOf(m_strCommand), nullptr, nullptr),
                                 {kModule, __FILE__, __LINE__, name});
    }

    // Unlike Run, this does not test for a closed recordset, since it has no neutral answer to
    // return for an arbitrary type. Its callers test m_bClosed first.
    template <class Action>
    auto Ask(const char* name, Action action) -> decltype(action()) try {
        return action();
    } catch (...) {
        ZQDBADO::TraceAndRethrow(CaughtError(TextOf(m_strCommand), nullptr, nullptr),
                                 {kModule, __FILE__, __LINE__, name});
    }

    RecordsetPtr m_pRs;
    // Owns the rest of the chain: holding the first result keeps all later ones alive.
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> m_pNext;
    CommandText m_strCommand;
    bool m_bClosed = true;
    int64_t m_lRecords = -1;
    int32_t m_nEmpty = -1;
};

std::unique_ptr<RsPool>& PoolHolder() {
    static std::unique_ptr<RsPool> pools;
    return pools;
}

}  // namespace

RsPool& Pools() {
    if (!PoolHolder())
        ZQSTD_THROW(ZQSTD::ErrNotInitialized, kModule);
    // Callers should use the reference at once and not store it, because DeletePools destroys the
    // structure it points to.
    return *PoolHolder();
}

void CreatePools() {
    // One critical section is shared by the four pools.
    ZQSTD::CAutoPtr<ZQSTD::CriticalSection> lock;
    ZQSTD_CreateCriticalSection(lock.Out());
    auto pools = std::make_unique<RsPool>();
    pools->fields = ZQSTD::MakeObject<ZQSTDEX::ValuesPool<DbAdoDBFieldsImpl>>(20, lock.Get());
    pools->values = ZQSTD::MakeObject<ZQSTDEX::ValuesPool<DbAdoRsValueImpl>>(100, lock.Get());
    pools->parameters = ZQSTD::MakeObject<ZQSTDEX::ValuesPool<DbAdoRsParameterImpl>>(100, lock.Get());
    pools->statementParameters = ZQSTD::MakeObject<ZQSTDEX::ValuesPool<DbAdoPrepStmtParametersImpl>>(20, lock.Get());
    // Installed last, so an exception while a pool is being made leaves the holder as it was
    // instead of half filled.
    PoolHolder() = std::move(pools);
}

void DeletePools() {
    PoolHolder().reset();
}

bool DbAdoDBFieldsImpl::QueryInterface(const char* szTypeName, void** ppObject) {
    return ZQSTD::AnswerQuery<ZQDB::DbFields>(this, szTypeName, ppObject);
}

void DbAdoDBFieldsImpl::Create(std::shared_ptr<platform::ado::Recordset> recordset, CommandText command) try {
    // The step that can fail comes first. If it throws, neither argument has been moved from yet,
    // so the handler can still read the command text and the recordset stored earlier is
    // untouched.
    m_pFields.emplace(recordset->GetFields());
    m_recordset = std::move(recordset);
    m_strCommand = std::move(command);
} catch (...) {
    ZQDBADO_CATCH(TextOf(command));
}

ZQSTD::CAutoPtr<ZQDB::DbValue> DbAdoDBFieldsImpl::Item(const ZQDB::field_key_t& key) {
    // The context of an error is made only for an error: every cell of a result passes here.
    std::optional<std::wstring> context;
    try {
        ZQSTD::CAutoPtr<DbAdoRsValueImpl> value = Pools().values->Get();
        // Reset empties the fields when the collection returns to the pool, so this also catches
        // use before the next Create.
        if (!m_pFields)
            throw platform::ado::ComError(platform::ado::kInvalidArgument, L"The fields are bound to no recordset");
        try {
            // The key selects by number or by name; a null name is looked up as an empty one.
            value->Bind(key.bIndex ? m_pFields->Item(key.index) : m_pFields->Item(ZQSTD::OrEmpty(key.name)),
                        m_strCommand);
        } catch (...) {
            // Only a lookup by name has a name worth reporting: a missing "Foo" in "SELECT 1"
            // gives "Field:Foo Request:SELECT 1". Other errors carry the command text alone.
            if (!key.bIndex)
                context = ZQSTD::FormatInserts(
                    L"Field:%1 Request:%2", std::vector<std::wstring>{ZQSTD::OrEmpty(key.name), TextOf(m_strCommand)});
            throw;
        }
        // The fields are a snapshot of the record: read the cell now.
        value->Var();
        return value;
    } catch (...) {
        ZQDBADO_CATCH(context ? *context : TextOf(m_strCommand));
    }
}

int32_t DbAdoDBFieldsImpl::Count() try {
    if (!m_pFields)
        throw platform::ado::ComError(platform::ado::kInvalidArgument, L"The fields are bound to no recordset");
    return m_pFields->Count();
} catch (...) {
    ZQDBADO_CATCH(TextOf(m_strCommand));
}

std::wstring DbAdoDBFieldsImpl::Name(const ZQDB::field_key_t& key) try {
    if (!m_pFields)
        throw platform::ado::ComError(platform::ado::kInvalidArgument, L"The fields are bound to no recordset");
    return key.bIndex ? m_pFields->Item(key.index).Name() : m_pFields->Item(ZQSTD::OrEmpty(key.name)).Name();
} catch (...) {
    ZQDBADO_CATCH(TextOf(m_strCommand));
}

ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateRecordset(std::shared_ptr<platform::ado::Recordset> recordset,
                                                   const CommandText& command, bool bServerSideRs) try {
    const ZQDBG::CDbgTimeMeasurer3 timer(kModule, "ZQDBADO::CreateRecordset", 5);
    std::vector<RecordsetPtr> list;
    // Walks through the whole batch up front and inserts at the front, so results A, B, C end up
    // as C, B, A. A server-side result is not advanced and makes a chain of one; a null recordset
    // gives an empty pointer.
    for (RecordsetPtr current = std::move(recordset); current;
         current = bServerSideRs ? nullptr : current->NextRecordset())
        list.insert(list.begin(), current);
    ZQSTD::CAutoPtr<ZQDB::DbRecordset> next;
    for (const RecordsetPtr& current : list) {
        if (ZQSTD::IsTraced(4, kModule)) {
            const int32_t state = current->State();
            // A closed recordset cannot be asked for its count, so -1 is traced for it.
            ZQSTD_TRACE(4, kModule,
                        L"CreateRecordset: pCurrent->State=0x%X, pCurrent->RecordCount=%d, bServerSideRs=%u from the "
                        L"command '%ls'\n",
                        state, state == 0 ? int64_t{-1} : current->RecordCount(), bServerSideRs, TextOf(command));
        }
        // Going from last to first lets each object receive its finished successor: C gets none, B
        // gets C, A gets B. The last one made is the first result, and it is returned.
        next = ZQSTD::MakeObject<DbAdoDbRecordsetImpl>(current, command, next);
    }
    return next;
} catch (...) {
    ZQDBADO_CATCH(TextOf(command));
}

}  // namespace ZQDBADO
