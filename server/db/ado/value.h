#pragma once

#include <memory>
#include <optional>

#include "platform/ado/command.h"
#include "platform/ado/recordset.h"
#include "server/db/value.h"
#include "std/par/value.h"

namespace ZQPAR {

/// A Variant, or an array of them, as a params value; null for EMPTY and NULL. smallint is an INT_T, a decimal with
/// a scale and money are DOUBLE_T, one without a scale a LONG_T, and one beyond 64 bits its digits.
ZQPAR::ValuePtr Variant2ValueEx(const platform::ado::Variant& v);
ZQPAR::ValuePtr Variant2Value(const platform::ado::Variant& v);

/// The decimal's whole part, truncated toward zero. Raises ZQSTD 1188 beyond 64 bits.
int64_t Decimal2Int64(const platform::ado::Decimal& d);

/// Seconds rounded down and the milliseconds; -1 seconds for any other type.
ZQSTD::precise_time_t Variant2PreciseTime(const platform::ado::Variant& v);

platform::ado::Variant Binary2Variant(const void* p, size_t n);

/// A chunk of the bytes of an array; null and false for other types.
bool Variant2MemoryChunk(const platform::ado::Variant& v, ZQSTD::CAutoPtr<ZQSTD::MemoryChunk>& chunk);

}  // namespace ZQPAR

namespace ZQDBADO {

/// The text of the command that produced a result: made once for a batch or a statement and shared by its
/// recordsets, their fields and every value read from them, so that no cell copies it. Null is an empty text.
using CommandText = std::shared_ptr<const std::wstring>;

/// The text, or an empty one for null.
const std::wstring& TextOf(const CommandText& command);

/// A value held as a Variant. By itself it is free-standing; the derived classes read a field or a parameter.
class DbAdoValueBaseImpl : public ZQDB::DbValue {
public:
    static constexpr const char* kTypeName = "ZQDBADO::DbAdoValueBaseImpl";

    DbAdoValueBaseImpl() = default;
    DbAdoValueBaseImpl(const DbAdoValueBaseImpl&) = delete;
    DbAdoValueBaseImpl& operator=(const DbAdoValueBaseImpl&) = delete;
    ~DbAdoValueBaseImpl() override = default;

    bool QueryInterface(const char* szTypeName, void** ppObject) override;

    void Clear() override;
    void CopyFrom(ZQDB::DbValue* pX) override;
    void Create(ZQSTD::MemoryChunk* pChunk, ZQDB::dbvalue_type_t nType) override;
    void Create(const void* pData, size_t nSize, ZQDB::dbvalue_type_t nType) override;
    void Create(const wchar_t* val, ZQDB::dbvalue_type_t nType) override;
    void Create(const char* val, ZQDB::dbvalue_type_t nType) override;
    void Create(const std::wstring& val, ZQDB::dbvalue_type_t nType) override;
    void Create(const std::string& val, ZQDB::dbvalue_type_t nType) override;
    void Create(ZQSTD::precise_time_t val, ZQDB::dbvalue_type_t nType) override;
    void Create(bool val, ZQDB::dbvalue_type_t nType) override;
    void Create(float val, ZQDB::dbvalue_type_t nType) override;
    void Create(double val, ZQDB::dbvalue_type_t nType) override;
    void Create(uint64_t val, ZQDB::dbvalue_type_t nType) override;
    void Create(int64_t val, ZQDB::dbvalue_type_t nType) override;
    void Create(uint32_t val, ZQDB::dbvalue_type_t nType) override;
    void Create(int32_t val, ZQDB::dbvalue_type_t nType) override;

    ZQDB::dbvalue_type_t GetType() override;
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
    ZQSTD::CAutoPtr<ZQDB::DbValue> Clone() override;
    bool IsNull() override;
    bool CanConvertToNumeric() override;
    bool CanConvertToString() override;
    bool CanConvertToTime() override;
    bool CanConvertToFloating() override;
    bool CanConvertToBinary() override;
    std::string_view GetUtf8View() override;
    std::span<const std::byte> GetBinaryView() override;
    std::string_view GetDecimalText() override;

    /// Unbinds and clears; the pools call it before they keep the object.
    virtual void Reset();

    /// The Variant, loaded.
    const platform::ado::Variant& Var();

protected:
    /// Reads the bound field or parameter; false when there is none.
    virtual bool get_Value(platform::ado::Variant& /*out*/) { return false; }
    virtual void put_Value(const platform::ado::Variant& /*value*/) {}

    void ClearValue();

    /// The source that an invalid typecast names; empty for a free-standing value.
    const std::wstring& Command() const { return TextOf(m_strCommand); }

    CommandText m_strCommand;

private:
    void EnsureLoaded();
    void Store(platform::ado::Variant value, ZQDB::dbvalue_type_t nType);
    [[noreturn]] void BadTypecast();
    bool IsNumeric();
    bool IsTextVariant();
    int64_t Integer();
    const std::string& DecimalText();

    ZQDB::dbvalue_type_t m_nType = ZQDB::dbvtEmpty;
    std::optional<platform::ado::Variant> m_pVar;
    std::optional<std::wstring> m_pWstr;
    std::optional<std::string> m_pStr;
    std::optional<std::string> m_pUtf8;
    std::optional<std::string> m_decimalText;
    ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> m_pChunk;
};

/// The value of one field of the current record when it was first read.
class DbAdoRsValueImpl : public DbAdoValueBaseImpl {
public:
    /// A pooled value keeps its share of the text when it goes back, until it is bound again.
    void Bind(platform::ado::Field field, CommandText command) {
        m_pField.emplace(std::move(field));
        m_strCommand = std::move(command);
    }
    void Reset() override;

protected:
    bool get_Value(platform::ado::Variant& out) override;
    void put_Value(const platform::ado::Variant& value) override;

private:
    std::optional<platform::ado::Field> m_pField;
};

/// The value of one parameter of a command: writes set the parameter.
class DbAdoRsParameterImpl : public DbAdoValueBaseImpl {
public:
    void Bind(std::shared_ptr<platform::ado::Parameter> parameter, CommandText command) {
        m_pParam = std::move(parameter);
        m_strCommand = std::move(command);
    }
    void Reset() override;

protected:
    bool get_Value(platform::ado::Variant& out) override;
    void put_Value(const platform::ado::Variant& value) override;

private:
    std::shared_ptr<platform::ado::Parameter> m_pParam;
};

}  // namespace ZQDBADO
