#pragma once

#include "server/db/value.h"

namespace ZQDB {

/// The kinds of result set that a run can ask for. The backends tell only "none" from the rest.
inline constexpr uint8_t dbic_rs_no = 0;
inline constexpr uint8_t kRsDefault = 1;

/// The positions of a recordset that name no record.
inline constexpr int64_t kPosUnknown = -1;
inline constexpr int64_t kPosBof = -2;
inline constexpr int64_t kPosEof = -3;

/// Chooses a field by its index, counted from 0, or by its name, which it borrows.
struct field_key_t {
    field_key_t(int32_t fieldIndex) : index(fieldIndex), bIndex(true) {}
    field_key_t(const wchar_t* fieldName) : name(fieldName), bIndex(false) {}

    int32_t index = 0;
    const wchar_t* name = nullptr;
    bool bIndex;
};

/// The fields of one record, or the parameters of a prepared statement.
class DbFields : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbFields";

    virtual ZQSTD::CAutoPtr<DbValue> Item(const field_key_t& key) = 0;
    virtual int32_t Count() = 0;
    virtual std::wstring Name(const field_key_t& key) = 0;
};

/// A result set and the chain of further ones from the same text, for one thread at a time. A new one stands on its
/// first record:
///
///     for (; !records->DbEOF(); records->MoveNext())
///         Print(records->Fields()->Item(0));
class DbRecordset : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbRecordset";

    /// To a record counted from 0, or to kPosBof or kPosEof.
    virtual void Move(int64_t nPos) = 0;

    virtual void MoveNext() = 0;
    virtual void MovePrevious() = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;

    /// Releases the result; Fields then raises ERR_RECORDSET_CLOSED.
    virtual void Close() = 0;

    /// Empty after the last result set. This one is not changed.
    virtual ZQSTD::CAutoPtr<DbRecordset> GetNextRecordset() = 0;

    /// Also true when there are no records.
    virtual bool DbEOF() = 0;
    virtual bool DbBOF() = 0;

    /// kPosUnknown when there are no records or the result is closed.
    virtual int64_t Position() = 0;

    virtual int64_t GetRecordCount() = 0;

    /// A snapshot of the current record: later moves do not change it.
    virtual ZQSTD::CAutoPtr<DbFields> Fields() = 0;
};

}  // namespace ZQDB
