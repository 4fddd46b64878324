#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "std/base/object.h"
#include "std/memory/chunk.h"
#include "std/time/precise_time.h"

namespace ZQPAR {
class Value;
}

/// The database access layer. Its interfaces raise the codes of ZQDB::ErrorId (std/err/codes.h).
namespace ZQDB {

enum dbvalue_type_t : int32_t {
    dbvtEmpty = 0,  ///< NULL
    dbvtInt8 = 1,
    dbvtInt16 = 2,
    dbvtInt32 = 3,
    dbvtInt64 = 4,
    dbvtUInt8 = 5,
    dbvtUInt16 = 6,
    dbvtUInt32 = 7,
    dbvtUInt64 = 8,
    dbvtSingle = 9,
    dbvtDouble = 10,
    dbvtBool = 11,
    dbvtDateTime = 12,
    dbvtChar = 13,
    dbvtVarChar = 14,
    dbvtNChar = 15,
    dbvtNVarChar = 16,
    dbvtBinary = 17,
    dbvtVarBinary = 18,
};

/// One typed value of a field or a parameter, for one thread at a time.
class DbValue : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbValue";

    /// Makes the value NULL.
    virtual void Clear() = 0;

    /// `pSource` must come from the same backend.
    virtual void CopyFrom(DbValue* pSource) = 0;

    /// Each replaces the content and the type.
    virtual void Create(ZQSTD::MemoryChunk* pChunk, dbvalue_type_t nType) = 0;
    virtual void Create(const void* pData, size_t nSize, dbvalue_type_t nType) = 0;
    virtual void Create(const wchar_t* val, dbvalue_type_t nType) = 0;
    virtual void Create(const char* val, dbvalue_type_t nType) = 0;
    virtual void Create(const std::wstring& val, dbvalue_type_t nType) = 0;
    virtual void Create(const std::string& val, dbvalue_type_t nType) = 0;
    virtual void Create(ZQSTD::precise_time_t val, dbvalue_type_t nType) = 0;
    virtual void Create(bool val, dbvalue_type_t nType) = 0;
    virtual void Create(float val, dbvalue_type_t nType) = 0;
    virtual void Create(double val, dbvalue_type_t nType) = 0;
    virtual void Create(uint64_t val, dbvalue_type_t nType) = 0;
    virtual void Create(int64_t val, dbvalue_type_t nType) = 0;
    virtual void Create(uint32_t val, dbvalue_type_t nType) = 0;
    virtual void Create(int32_t val, dbvalue_type_t nType) = 0;

    virtual dbvalue_type_t GetType() = 0;

    /// A text form of a value of any type.
    virtual std::wstring ToString() = 0;

    /// The getters convert where the type allows it and raise ERR_INVALID_TYPECAST otherwise.
    virtual int32_t GetInt() = 0;
    virtual uint32_t GetUInt() = 0;
    virtual int64_t GetLongLong() = 0;
    virtual uint64_t GetULongLong() = 0;
    virtual double GetDouble() = 0;
    virtual float GetFloat() = 0;
    virtual bool GetBool() = 0;

    /// NULL reads as -1 seconds, which is also a real moment: only the type tells them apart.
    virtual void GetPreciseTime(ZQSTD::precise_time_t* pTime) = 0;
    virtual int64_t GetTime() = 0;

    virtual std::string GetString() = 0;
    virtual std::wstring GetWstring() = 0;
    virtual ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> GetBinary() = 0;
    virtual ZQSTD::CAutoPtr<ZQPAR::Value> GetValue() = 0;

    virtual ZQSTD::CAutoPtr<DbValue> Clone() = 0;
    virtual bool IsNull() = 0;
    virtual bool CanConvertToNumeric() = 0;
    virtual bool CanConvertToString() = 0;
    virtual bool CanConvertToTime() = 0;
    virtual bool CanConvertToFloating() = 0;
    virtual bool CanConvertToBinary() = 0;

    // The readers below copy nothing. A view is valid until the value is changed or released.

    /// The text of a string value in UTF-8, NULs included. Raises ERR_INVALID_TYPECAST for other types.
    virtual std::string_view GetUtf8View() = 0;

    /// The bytes of a binary value. Raises ERR_INVALID_TYPECAST for other types.
    virtual std::span<const std::byte> GetBinaryView() = 0;

    /// The exact number behind a dbvtDouble that came from a decimal, numeric or money column: an optional minus
    /// sign, digits, and perhaps a dot and more digits. Empty for every other value.
    virtual std::string_view GetDecimalText() = 0;
};

class DbValueFactory : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDB::DbValueFactory";

    /// A new NULL value of the backend.
    virtual ZQSTD::CAutoPtr<DbValue> CreateValue() = 0;
};

/// Holds a value for reading.
class DbValueHolder {
public:
    explicit DbValueHolder(ZQSTD::CAutoPtr<DbValue> value) : m_value(std::move(value)) {}

    int32_t GetInt() const { return m_value->GetInt(); }
    uint32_t GetUInt() const { return m_value->GetUInt(); }
    int64_t GetLongLong() const { return m_value->GetLongLong(); }
    uint64_t GetULongLong() const { return m_value->GetULongLong(); }
    double GetDouble() const { return m_value->GetDouble(); }
    float GetFloat() const { return m_value->GetFloat(); }
    bool GetBool() const { return m_value->GetBool(); }
    void GetPreciseTime(ZQSTD::precise_time_t* pTime) const { m_value->GetPreciseTime(pTime); }
    std::wstring GetWstring() const { return m_value->GetWstring(); }

private:
    ZQSTD::CAutoPtr<DbValue> m_value;
};

}  // namespace ZQDB
