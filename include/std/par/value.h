#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "std/base/object.h"

namespace ZQSTD {
class MemoryChunk;
}

namespace ZQPAR {

class Params;

/// One typed value. Containers share values rather than copy them, so a setter changes the value wherever it is
/// held. Values carry no lock.
class Value : public ZQSTD::ZQBase {
public:
    enum Types : int32_t {
        STRING_T = 1,
        BOOL_T,
        INT_T,
        LONG_T,
        DATE_TIME_T,
        DATE_T,
        BINARY_T,
        FLOAT_T,
        DOUBLE_T,
        PARAMS_T,
        ARRAY_T,
    };

    virtual Types GetType() = 0;

    /// A deep copy. Only an adopted binary buffer stays shared.
    virtual void Clone(Value** ppValue) = 0;

    /// Negative, 0 or positive. Values of different types give the difference of their codes.
    virtual int Compare(Value* pValue) = 0;
};

using ValuePtr = ZQSTD::CAutoPtr<Value>;
using ParamsPtr = ZQSTD::CAutoPtr<Params>;

class StringValue : public Value {
public:
    static constexpr Types kType = STRING_T;

    /// Null counts as empty.
    virtual void SetValue(const wchar_t* value) = 0;
    virtual void SetValue2(const wchar_t* value) = 0;

    /// Never null.
    virtual const wchar_t* GetValue() = 0;
};

/// A value that is one number or flag.
template <class T, Value::Types Type>
class PrimitiveValue : public Value {
public:
    using Stored = T;
    static constexpr Types kType = Type;

    virtual void SetValue(T value) = 0;
    virtual T GetValue() = 0;
};

using BoolValue = PrimitiveValue<bool, Value::BOOL_T>;
using IntValue = PrimitiveValue<int32_t, Value::INT_T>;
using LongValue = PrimitiveValue<int64_t, Value::LONG_T>;
using FloatValue = PrimitiveValue<float, Value::FLOAT_T>;
using DoubleValue = PrimitiveValue<double, Value::DOUBLE_T>;

/// Seconds since 1970, UTC. Every negative number is stored as kInvalidTime.
using DateTimeValue = PrimitiveValue<int32_t, Value::DATE_TIME_T>;
inline constexpr int32_t kInvalidTime = -1;

/// A date as 8-bit text, which nobody parses or checks.
class DateValue : public Value {
public:
    static constexpr Types kType = DATE_T;

    /// Null counts as empty.
    virtual void SetValue(const char* value) = 0;

    /// Never null.
    virtual const char* GetValue() = 0;
};

class BinaryValue : public Value {
public:
    static constexpr Types kType = BINARY_T;

    using FreeCallback = void (*)(const void* data, void* context);

    /// Adopts the caller's buffer. `callback` runs once, when this value and all its clones have let go of it.
    virtual void SetValue(const void* value, size_t bytes, FreeCallback callback, void* context) = 0;

    virtual void CopyValue(const void* value, size_t bytes) = 0;

    /// Null when the value holds nothing.
    virtual const void* GetValue() = 0;
    virtual size_t GetSize() = 0;
};

/// A nested container, or null.
class ParamsValue : public Value {
public:
    static constexpr Types kType = PARAMS_T;

    /// Shares the container.
    virtual void SetValue(Params* value) = 0;

    /// No new reference.
    virtual Params* GetValue() = 0;
};

/// A list of values of any types, in which an item may be null. An index beyond it is ZQSTD 1188.
class ArrayValue : public Value {
public:
    static constexpr Types kType = ARRAY_T;

    /// New items are null.
    virtual void SetSize(size_t size) = 0;
    virtual size_t GetSize() = 0;
    virtual void SetAt(size_t index, Value* value) = 0;

    /// No new reference.
    virtual Value* At(size_t index) = 0;
    virtual void GetAt(size_t index, Value** value) = 0;
};

/// `value` as the typed interface `T`; null when it is null or of another type.
template <class T>
T* ValueAs(Value* value) {
    return value && value->GetType() == T::kType ? static_cast<T*>(value) : nullptr;
}

/// Makes values that are empty or zero. A params value starts with a new empty container.
class ValuesFactory : public ZQSTD::ZQBase {
public:
    virtual void CreateStringValue(StringValue** ppVal) = 0;
    virtual void CreateBoolValue(BoolValue** ppVal) = 0;
    virtual void CreateIntValue(IntValue** ppVal) = 0;
    virtual void CreateLongValue(LongValue** ppVal) = 0;
    virtual void CreateDateTimeValue(DateTimeValue** ppVal) = 0;
    virtual void CreateDateValue(DateValue** ppVal) = 0;
    virtual void CreateBinaryValue(BinaryValue** ppVal) = 0;
    virtual void CreateFloatValue(FloatValue** ppVal) = 0;
    virtual void CreateDoubleValue(DoubleValue** ppVal) = 0;
    virtual void CreateParamsValue(ParamsValue** ppVal) = 0;
    virtual void CreateArrayValue(ArrayValue** ppVal) = 0;
};

/// Borrowed bytes.
struct binary_wrapper_t {
    const void* data;
    size_t size;
};

// Everything below raises ZQSTD 1185 while the params module is stopped.

void CreateStringValue(const wchar_t* value, Value** ppValue);
void CreateBoolValue(bool value, Value** ppValue);
void CreateIntValue(int32_t value, Value** ppValue);
void CreateLongValue(int64_t value, Value** ppValue);
void CreateDateTimeValue(int32_t value, Value** ppValue);

/// A time that 32 bits cannot hold becomes kInvalidTime.
void CreateDateTimeValue64(int64_t value, Value** ppValue);

void CreateDateValue(const char* value, Value** ppValue);

/// Copies the bytes.
void CreateBinaryValue(binary_wrapper_t value, Value** ppValue);

/// Shares the chunk.
void CreateBinaryValueFromChunk(ZQSTD::MemoryChunk* value, Value** ppValue);

void CreateFloatValue(float value, Value** ppValue);
void CreateDoubleValue(double value, Value** ppValue);

/// Shares the container, which may be null.
void CreateParamsValue(Params* value, Value** ppValue);

/// The result of any of these in a holder: `MakeValue(CreateDoubleValue, 0.5)`.
template <class Content>
ValuePtr MakeValue(void (*create)(Content, Value**), std::type_identity_t<Content> content) {
    ValuePtr value;
    create(content, value.Out());
    return value;
}

ValuePtr MakeStringValue(const wchar_t* text);
ValuePtr MakeStringValue(const std::wstring& text);
ValuePtr MakeBoolValue(bool value);
ValuePtr MakeIntValue(int32_t value);
ValuePtr MakeParamsValue(Params* params);

/// An array of `size` null items.
ZQSTD::CAutoPtr<ArrayValue> MakeArrayValue(size_t size);

}  // namespace ZQPAR

void ZQPAR_GetValuesFactory(ZQPAR::ValuesFactory** ppFact);
