#include <utility>

#include "std/par/module.h"
#include "std/par/values.h"

namespace ZQPAR {
namespace {

template <class Class, class Interface>
void CreateEmpty(Interface** ppVal) {
    ZQSTD_CHECK_OUT(ppVal);
    *ppVal = ZQSTD::MakeObject<Class>().Detach();
}

template <class Interface>
void CreateZero(Interface** ppVal) {
    CreateEmpty<CPrimitiveValue<Interface>>(ppVal);
}

class CValuesFactory : public ValuesFactory {
public:
    void CreateStringValue(StringValue** ppVal) override { CreateEmpty<CStringValue>(ppVal); }
    void CreateBoolValue(BoolValue** ppVal) override { CreateZero(ppVal); }
    void CreateIntValue(IntValue** ppVal) override { CreateZero(ppVal); }
    void CreateLongValue(LongValue** ppVal) override { CreateZero(ppVal); }
    void CreateDateTimeValue(DateTimeValue** ppVal) override { CreateZero(ppVal); }
    void CreateDateValue(DateValue** ppVal) override { CreateEmpty<CDateValue>(ppVal); }
    void CreateBinaryValue(BinaryValue** ppVal) override { CreateEmpty<CBinaryValue>(ppVal); }
    void CreateFloatValue(FloatValue** ppVal) override { CreateZero(ppVal); }
    void CreateDoubleValue(DoubleValue** ppVal) override { CreateZero(ppVal); }
    void CreateArrayValue(ArrayValue** ppVal) override { CreateEmpty<CArrayValue>(ppVal); }

    void CreateParamsValue(ParamsValue** ppVal) override {
        const ParamsPtr params = MakeParams();
        CreateEmpty<CParamsValue>(ppVal);
        (*ppVal)->SetValue(params);
    }
};

template <class Interface>
using Creator = void (ValuesFactory::*)(Interface**);

/// Has the factory create a value, and `fill` set it.
template <class Interface, class Fill>
void CreateFilled(Creator<Interface> create, Value** ppValue, Fill fill) {
    ZQSTD_CHECK_OUT(ppValue);
    ZQSTD::CAutoPtr<Interface> value;
    (ProcessFactory().*create)(value.Out());
    fill(*value);
    *ppValue = value.Detach();
}

template <class Interface, class Content>
void CreateWith(Creator<Interface> create, Content content, Value** ppValue) {
    CreateFilled(create, ppValue, [content](Interface& value) { value.SetValue(content); });
}

}  // namespace

ZQSTD::CAutoPtr<ValuesFactory> NewValuesFactory() {
    return ZQSTD::MakeObject<CValuesFactory>();
}

void CreateStringValue(const wchar_t* value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateStringValue, value, ppValue);
}

void CreateBoolValue(bool value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateBoolValue, value, ppValue);
}

void CreateIntValue(int32_t value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateIntValue, value, ppValue);
}

void CreateLongValue(int64_t value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateLongValue, value, ppValue);
}

void CreateDateTimeValue(int32_t value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateDateTimeValue, value, ppValue);
}

void CreateDateTimeValue64(int64_t value, Value** ppValue) {
    CreateDateTimeValue(std::in_range<int32_t>(value) ? static_cast<int32_t>(value) : kInvalidTime, ppValue);
}

void CreateDateValue(const char* value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateDateValue, value, ppValue);
}

void CreateBinaryValue(binary_wrapper_t value, Value** ppValue) {
    CreateFilled(&ValuesFactory::CreateBinaryValue, ppValue,
                 [value](BinaryValue& binary) { binary.CopyValue(value.data, value.size); });
}

void CreateBinaryValueFromChunk(ZQSTD::MemoryChunk* value, Value** ppValue) {
    CreateFilled(&ValuesFactory::CreateBinaryValue, ppValue,
                 [value](BinaryValue& binary) { static_cast<CBinaryValue&>(binary).SetChunk(value); });
}

void CreateFloatValue(float value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateFloatValue, value, ppValue);
}

void CreateDoubleValue(double value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateDoubleValue, value, ppValue);
}

void CreateParamsValue(Params* value, Value** ppValue) {
    CreateWith(&ValuesFactory::CreateParamsValue, value, ppValue);
}

ValuePtr MakeStringValue(const wchar_t* text) {
    return MakeValue(CreateStringValue, text);
}

ValuePtr MakeStringValue(const std::wstring& text) {
    return MakeStringValue(text.c_str());
}

ValuePtr MakeBoolValue(bool value) {
    return MakeValue(CreateBoolValue, value);
}

ValuePtr MakeIntValue(int32_t value) {
    return MakeValue(CreateIntValue, value);
}

ValuePtr MakeParamsValue(Params* params) {
    return MakeValue(CreateParamsValue, params);
}

ZQSTD::CAutoPtr<ArrayValue> MakeArrayValue(size_t size) {
    ZQSTD::CAutoPtr<ArrayValue> array;
    ProcessFactory().CreateArrayValue(array.Out());
    array->SetSize(size);
    return array;
}

}  // namespace ZQPAR
