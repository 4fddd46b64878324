#pragma once

#include "server/db/backend/module.h"
#include "server/db/backend/value_data.h"

namespace ZQDB {

/// Traces, reports and raises ERR_INVALID_TYPECAST. `source` is the command that produced the value.
[[noreturn]] void Throw_ERR_INVALID_TYPECAST_SRC(const BackendModule& backend, const wchar_t* source);

/// A value with all its conversions. By itself it is free-standing and starts as NULL; a derived class binds it to a
/// cell or a parameter through the hooks.
class DbValueBaseImpl : public DbValue {
public:
    explicit DbValueBaseImpl(const BackendModule& backend) : m_backend(backend) {}

    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    void Clear() override;
    void CopyFrom(DbValue* pX) override;
    void Create(ZQSTD::MemoryChunk* pChunk, dbvalue_type_t nType) override;
    void Create(const void* value, size_t nSize, dbvalue_type_t nType) override;
    void Create(const wchar_t* val, dbvalue_type_t nType) override;
    void Create(const char* val, dbvalue_type_t nType) override;
    void Create(const std::wstring& val, dbvalue_type_t nType) override;
    void Create(const std::string& val, dbvalue_type_t nType) override;
    void Create(ZQSTD::precise_time_t val, dbvalue_type_t nType) override;
    void Create(bool val, dbvalue_type_t nType) override;
    void Create(float val, dbvalue_type_t nType) override;
    void Create(double val, dbvalue_type_t nType) override;
    void Create(uint64_t val, dbvalue_type_t nType) override;
    void Create(uint32_t val, dbvalue_type_t nType) override;
    void Create(int32_t val, dbvalue_type_t nType) override;

    /// All integers and bools end here. A type of up to 32 bits keeps the low 32.
    void Create(int64_t val, dbvalue_type_t nType) override;

    dbvalue_type_t GetType() override;
    std::wstring ToString() override;
    int32_t GetInt() override;
    uint32_t GetUInt() override;
    int64_t GetLongLong() override;
    uint64_t GetULongLong() override;
    double GetDouble() override;
    float GetFloat() override;
    bool GetBool() override;
    void GetPreciseTime(ZQSTD::precise_time_t* pTime) override;
    int64_t GetTime() override;
    std::string GetString() override;
    std::wstring GetWstring() override;
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> GetBinary() override;
    ZQSTD::CAutoPtr<ZQPAR::Value> GetValue() override;
    ZQSTD::CAutoPtr<DbValue> Clone() override;
    bool IsNull() override;
    bool CanConvertToNumeric() override;
    bool CanConvertToString() override;
    bool CanConvertToTime() override;
    bool CanConvertToFloating() override;
    bool CanConvertToBinary() override;
    std::string_view GetUtf8View() override;
    std::span<const std::byte> GetBinaryView() override;
    std::string_view GetDecimalText() override;

    /// CopyFrom, but a source that has not been read yet is read as `nType` rather than as its column's type.
    void CopyFromAs(DbValue* pX, dbvalue_type_t nType);

protected:
    /// Fills in the content at the first read; `nType` is dbvtEmpty or the type wanted. After a failure it is asked
    /// again at the next read.
    virtual void get_Value(ValueData& data, dbvalue_type_t nType);

    /// Sees each new content before it is stored, and may refuse it.
    virtual void put_Value(const ValueData& /*data*/) {}

    /// What a typecast error names.
    virtual const wchar_t* SourceText() const { return L""; }

    /// Forgets the content, so that the next read loads it.
    void DropData() {
        m_isLoaded = false;
        m_binary.Release();
    }

    const ValueData& EnsureLoaded(dbvalue_type_t nType = dbvtEmpty);

    /// Stores a content that borrows nothing.
    void Replace(ValueData data);

    /// `pX` when it is a value of this backend, else empty.
    ZQSTD::CAutoPtr<DbValueBaseImpl> AsOwnValue(DbValue* pX) const;

    const BackendModule& m_backend;

private:
    bool CanConvertTo(ValueKind kind);

    /// The content, which must be of that kind; for the second it may also be NULL.
    const ValueData& Read(ValueKind kind);
    const ValueData& ReadOrNull(ValueKind kind);

    ValueData m_data;
    bool m_isLoaded = false;
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> m_binary;
};

}  // namespace ZQDB
