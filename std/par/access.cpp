#include "std/par/access.h"

#include "std/conv/conv.h"
#include "std/err/error.h"
#include "std/par/stack_callback.h"

namespace ZQPAR {
namespace {

ValuePtr ValueOf(const param_entry_t& entry) {
    switch (entry.type) {
    case param_entry_t::kReadyValue:
        return entry.ready;
    case Value::STRING_T:
        return MakeStringValue(entry.text);
    case Value::BOOL_T:
        return MakeBoolValue(entry.flag);
    case Value::INT_T:
        return MakeIntValue(entry.int32);
    case Value::LONG_T:
        return MakeValue(CreateLongValue, entry.int64);
    case Value::DATE_TIME_T:
        return MakeValue(CreateDateTimeValue, entry.int32);
    case Value::DATE_T:
        return MakeValue(CreateDateValue, entry.date);
    case Value::FLOAT_T:
        return MakeValue(CreateFloatValue, entry.float32);
    case Value::DOUBLE_T:
        return MakeValue(CreateDoubleValue, entry.float64);
    case Value::PARAMS_T:
        return MakeParamsValue(entry.params);
    default:
        ZQSTD_ThrowBadParameter(__FILE__, __LINE__, "pData");
    }
}

template <class T>
void GetValueObj(Params* pParams, const wchar_t* name, Value** ppValue) {
    ZQSTD_CHECK(pParams, pParams);
    ZQSTD_CHECK(name, name);
    ZQSTD_CHECK_OUT(ppValue);
    ValuePtr value;
    pParams->GetValue(name, value.Out());
    if (!ValueAs<T>(value))
        ZQERR_THROW(kModule, ErrWrongType, name);
    *ppValue = value.Detach();
}

template <class T, class Result>
Result GetContent(Params* params, const wchar_t* name) {
    ValuePtr value;
    GetValueObj<T>(params, name, value.Out());
    return static_cast<T*>(value.Get())->GetValue();
}

template <class Name>
class GetParamsNamesImpl final : public StackCallback {
public:
    explicit GetParamsNamesImpl(std::vector<Name>& names) : m_names(names) {}
    void OnValue(const wchar_t* szwName, Value*) override { m_names.push_back(szwName); }

private:
    std::vector<Name>& m_names;
};

template <class Name>
void ListNames(Params* params, std::vector<Name>& names, const char* assertion) {
    names.clear();
    if (!params || params->GetSize() == 0)
        return;
    names.reserve(params->GetSize());
    const auto walk = ZQSTD::QueryAs<EnumValues>(params);
    ZQSTD_ASSERT_TEXT(walk, assertion);
    GetParamsNamesImpl<Name> collector(names);
    walk->Enumerate(&collector);
}

}  // namespace

void CreateParamsFromEntries(const param_entry_t* pData, int count, Params** ppParams) {
    ZQSTD_CHECK(pData, pData);
    ZQSTD_CHECK_OUT(ppParams);
    ParamsPtr params = MakeParams();
    for (int i = 0; i < count; ++i) {
        if (const ValuePtr value = ValueOf(pData[i]))
            params->AddValue(pData[i].name, value);
    }
    *ppParams = params.Detach();
}

ParamsPtr MakeParams(std::initializer_list<param_entry_t> entries) {
    if (std::empty(entries))
        return MakeParams();
    ParamsPtr params;
    CreateParamsFromEntries(entries.begin(), static_cast<int>(entries.size()), params.Out());
    return params;
}

void GetStringValueObj(Params* pParams, const wchar_t* name, Value** ppValue) {
    GetValueObj<StringValue>(pParams, name, ppValue);
}

void GetBoolValueObj(Params* pParams, const wchar_t* name, Value** ppValue) {
    GetValueObj<BoolValue>(pParams, name, ppValue);
}

void GetIntValueObj(Params* pParams, const wchar_t* name, Value** ppValue) {
    GetValueObj<IntValue>(pParams, name, ppValue);
}

void GetParamsValueObj(Params* pParams, const wchar_t* name, Value** ppValue) {
    GetValueObj<ParamsValue>(pParams, name, ppValue);
}

std::wstring GetStringValue(Params* pParams, const wchar_t* name) {
    return GetContent<StringValue, std::wstring>(pParams, name);
}

bool GetBoolValue(Params* pParams, const wchar_t* name) {
    return GetContent<BoolValue, bool>(pParams, name);
}

int32_t GetIntValue(Params* pParams, const wchar_t* name) {
    return GetContent<IntValue, int32_t>(pParams, name);
}

ParamsPtr GetParamsValue(Params* pParams, const wchar_t* name) {
    return GetContent<ParamsValue, ParamsPtr>(pParams, name);
}

ValuePtr GetValueNoThrow(Params* pParams, const wchar_t* name) {
    ValuePtr value;
    if (pParams && !ZQSTD::IsEmpty(name))
        pParams->GetValueNoThrow(name, value.Out());
    return value;
}

int32_t IntValueOrZero(Value* value) {
    IntValue* number = ValueAs<IntValue>(value);
    return number ? number->GetValue() : 0;
}

std::wstring StringValueOrEmpty(Value* value) {
    StringValue* text = ValueAs<StringValue>(value);
    return text ? text->GetValue() : L"";
}

ParamsPtr ParamsValueOrDefault(Value* value, ParamsPtr fallback) {
    if (ParamsValue* nested = ValueAs<ParamsValue>(value))
        return nested->GetValue();
    return fallback;
}

void GetValueByPath(Params* pMountPoint, const wchar_t* const* ppPath, const std::wstring& name, Value** ppValue) {
    ZQSTD_CHECK(pMountPoint, pMountPoint);
    ZQSTD_CHECK(ppPath, ppPath);
    ZQSTD_CHECK_OUT(ppValue);
    ParamsPtr level = pMountPoint;
    for (; *ppPath; ++ppPath) {
        level = GetParamsValue(level, *ppPath);
        if (!level)
            ZQERR_THROW(kModule, ErrNotExist, ppPath[1] ? ppPath[1] : name.c_str());
    }
    level->GetValue(name.c_str(), ppValue);
}

void GetParamsNames(Params* p, std::vector<std::wstring>& names) {
    ZQSTD_CHECK(p, p);
    ListNames(p, names, "pEnum");
}

void GetParamsNamesRaw(Params* p, std::vector<const wchar_t*>& names) {
    ListNames(p, names, "pEnumValues");
}

}  // namespace ZQPAR
