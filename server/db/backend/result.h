#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/db/backend/module.h"
#include "server/db/backend/value_data.h"
#include "server/db/recordset.h"

namespace ZQDB {

/// One result set that lies wholly in the client's memory. A backend derives from it and gets its recordsets, fields
/// and cell values from CreateRecordset. It lives as long as any of those that reads it.
class RsWrapper {
public:
    RsWrapper(const RsWrapper&) = delete;
    RsWrapper& operator=(const RsWrapper&) = delete;
    virtual ~RsWrapper();

    /// In UTF-8.
    virtual std::string_view FieldName(int32_t column) = 0;

    /// Empty for NULL. The bytes stay valid as long as the result. Rows are mostly asked for in order.
    virtual std::optional<std::string_view> Cell(int64_t row, int32_t column) = 0;

    /// Reads a cell of `column` as `type`, or as the column's own type when that is dbvtEmpty. `data` may borrow.
    virtual void Decode(std::string_view cell, int32_t column, dbvalue_type_t type, ValueData& data) = 0;

    /// MoveNext was called after the last record. Raises ZQSTD 1188; if it returns, the cursor stays there.
    virtual void OnMovePastEnd() const;

    /// A value was asked for while the cursor stood on no record. Raises ERR_GENERIC.
    [[noreturn]] virtual void ThrowNoRecord() const;

    BackendModule& Backend() const { return m_backend; }
    int64_t RecordCount() const { return m_records; }
    int32_t FieldCount() const { return m_fields; }

    /// The text that produced the result.
    const std::wstring& Command() const { return *m_command; }

    const std::shared_ptr<RsWrapper>& Next() const { return m_next; }

    /// Names are compared exactly, and the first of two equal ones wins. Raises ZQSTD 1188 when there is no such field.
    int32_t GetFieldIndex(const field_key_t& key) {
        return key.bIndex && key.index >= 0 && key.index < m_fields ? key.index : FindField(key);
    }

    /// Links the results in their order and returns the first; null when there are none.
    static std::shared_ptr<RsWrapper> Chain(std::wstring_view command, std::vector<std::unique_ptr<RsWrapper>> results);

protected:
    RsWrapper(BackendModule& backend, int64_t records, int32_t fields)
        : m_backend(backend), m_records(records), m_fields(fields) {}

private:
    int32_t FindField(const field_key_t& key);

    BackendModule& m_backend;
    int64_t m_records;
    int32_t m_fields;
    std::shared_ptr<const std::wstring> m_command;
    std::shared_ptr<RsWrapper> m_next;
    std::map<std::wstring, int32_t, std::less<>> m_indexByName;
};

using ResultList = std::vector<std::unique_ptr<RsWrapper>>;

}  // namespace ZQDB
