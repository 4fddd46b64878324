#pragma once

#include <compare>
#include <memory>
#include <vector>

#include "std/base/pointer.h"
#include "std/err/error.h"
#include "std/memory/chunk.h"
#include "std/par/params.h"
#include "std/par/pooled_string.h"

/// The classes behind the value interfaces.
namespace ZQPAR {

/// -1, 0 or 1. What has no order, a NaN, counts as less.
inline int SignOf(std::partial_ordering order) {
    return std::is_eq(order) ? 0 : std::is_gt(order) ? 1 : -1;
}

/// What all value classes share. `Self` supplies CopyContent and CompareContent for another of its kind.
template <class Self, class Interface>
class ValueImplBase : public Interface {
public:
    Value::Types GetType() override { return Interface::kType; }

    void Clone(Value** ppValue) override {
        ZQSTD_CHECK_OUT(ppValue);
        auto copy = ZQSTD::MakeObject<Self>();
        copy->CopyContent(static_cast<Self&>(*this));
        *ppValue = copy.Detach();
    }

    int Compare(Value* pValue) override {
        ZQSTD_CHECK(pValue, pValue);
        if (const int difference = Interface::kType - pValue->GetType())
            return difference;
        return static_cast<Self&>(*this).CompareContent(static_cast<Interface&>(*pValue));
    }
};

template <class Interface>
class CPrimitiveValue : public ValueImplBase<CPrimitiveValue<Interface>, Interface> {
    using Stored = typename Interface::Stored;

public:
    void SetValue(Stored value) override {
        if constexpr (Interface::kType == Value::DATE_TIME_T)
            m_value = value < 0 ? kInvalidTime : value;
        else
            m_value = value;
    }

    Stored GetValue() override { return m_value; }

    void CopyContent(CPrimitiveValue& other) { m_value = other.m_value; }
    int CompareContent(Interface& other) { return SignOf(m_value <=> other.GetValue()); }

private:
    Stored m_value{};
};

class CStringValue : public ValueImplBase<CStringValue, StringValue> {
public:
    void SetValue(const wchar_t* value) override { m_text = pooled_str_t(value); }
    void SetValue2(const wchar_t* value) override { SetValue(value); }
    const wchar_t* GetValue() override { return m_text.c_str(); }

    void CopyContent(CStringValue& other) { m_text = other.m_text; }
    int CompareContent(StringValue& other) { return SignOf(m_text <=> pooled_str_t::Borrow(other.GetValue())); }

private:
    pooled_str_t m_text;
};

class CDateValue : public ValueImplBase<CDateValue, DateValue> {
public:
    void SetValue(const char* value) override;
    const char* GetValue() override;

    void CopyContent(CDateValue& other) { SetValue(other.m_text.get()); }
    int CompareContent(DateValue& other);

private:
    ZQSTD::CArrayPointer<char> m_text;
};

class CBinaryValue : public ValueImplBase<CBinaryValue, BinaryValue> {
public:
    void SetValue(const void* value, size_t bytes, FreeCallback callback, void* context) override;
    void CopyValue(const void* value, size_t bytes) override;
    const void* GetValue() override;
    size_t GetSize() override;

    void SetChunk(ZQSTD::MemoryChunk* chunk) { m_content = {chunk, nullptr}; }
    void CopyContent(CBinaryValue& other);
    int CompareContent(BinaryValue& other);

private:
    struct AdoptedBuffer;

    /// At most one of the two is set.
    struct Content {
        ZQSTD::CAutoPtr<ZQSTD::MemoryChunk> chunk;
        std::shared_ptr<AdoptedBuffer> adopted;
    };

    Content m_content;
};

class CParamsValue : public ValueImplBase<CParamsValue, ParamsValue> {
public:
    void SetValue(Params* value) override { m_params = value; }
    Params* GetValue() override { return m_params; }

    void CopyContent(CParamsValue& other);
    int CompareContent(ParamsValue& other);

private:
    ParamsPtr m_params;
};

class CArrayValue : public ValueImplBase<CArrayValue, ArrayValue> {
public:
    void SetSize(size_t size) override;
    size_t GetSize() override { return m_items.size(); }
    void SetAt(size_t index, Value* value) override { Item(index) = value; }
    Value* At(size_t index) override { return Item(index); }
    void GetAt(size_t index, Value** value) override;

    void CopyContent(CArrayValue& other);
    int CompareContent(ArrayValue& other);

private:
    ValuePtr& Item(size_t index);

    std::vector<ValuePtr> m_items;
};

}  // namespace ZQPAR
