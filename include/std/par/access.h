#pragma once

#include <string>
#include <vector>

#include "std/par/params.h"

/// Typed and nested access to containers.
namespace ZQPAR {

/// One row for CreateParamsFromEntries, typed by its constructor. It borrows what it is given.
struct param_entry_t {
    static constexpr int32_t kReadyValue = 0;

    /// A null value skips the row.
    param_entry_t(const wchar_t* key, Value* value) : name(key), type(kReadyValue), ready(value) {}
    param_entry_t(const wchar_t* key, const wchar_t* value) : name(key), type(Value::STRING_T), text(value) {}
    param_entry_t(const wchar_t* key, bool value) : name(key), type(Value::BOOL_T), flag(value) {}

    /// `as` is INT_T or DATE_TIME_T.
    param_entry_t(const wchar_t* key, int32_t value, Value::Types as = Value::INT_T)
        : name(key), type(as), int32(value) {}

    param_entry_t(const wchar_t* key, int64_t value) : name(key), type(Value::LONG_T), int64(value) {}
    param_entry_t(const wchar_t* key, const char* value) : name(key), type(Value::DATE_T), date(value) {}
    param_entry_t(const wchar_t* key, float value) : name(key), type(Value::FLOAT_T), float32(value) {}
    param_entry_t(const wchar_t* key, double value) : name(key), type(Value::DOUBLE_T), float64(value) {}
    param_entry_t(const wchar_t* key, Params* value) : name(key), type(Value::PARAMS_T), params(value) {}

    const wchar_t* name;
    int32_t type;
    union {
        Value* ready;
        const wchar_t* text;
        bool flag;
        int32_t int32;
        int64_t int64;
        const char* date;
        float float32;
        double float64;
        Params* params;
    };
};

void CreateParamsFromEntries(const param_entry_t* pData, int count, Params** ppParams);

/// The same in a holder: `MakeParams({{L"host", L"db1"}, {L"port", 5432}})`.
ParamsPtr MakeParams(std::initializer_list<param_entry_t> entries);

/// An absent name is ErrNotExist, a value of another type ErrWrongType.
void GetStringValueObj(Params* pParams, const wchar_t* name, Value** ppValue);
void GetBoolValueObj(Params* pParams, const wchar_t* name, Value** ppValue);
void GetIntValueObj(Params* pParams, const wchar_t* name, Value** ppValue);
void GetParamsValueObj(Params* pParams, const wchar_t* name, Value** ppValue);
std::wstring GetStringValue(Params* pParams, const wchar_t* name);
bool GetBoolValue(Params* pParams, const wchar_t* name);
int32_t GetIntValue(Params* pParams, const wchar_t* name);
ParamsPtr GetParamsValue(Params* pParams, const wchar_t* name);

/// These raise nothing, whatever is null, absent or of another type.
ValuePtr GetValueNoThrow(Params* pParams, const wchar_t* name);
int32_t IntValueOrZero(Value* value);
std::wstring StringValueOrEmpty(Value* value);
ParamsPtr ParamsValueOrDefault(Value* value, ParamsPtr fallback);

/// A path is the names of nested containers, ended by a null pointer.
void GetValueByPath(Params* pMountPoint, const wchar_t* const* ppPath, const std::wstring& name, Value** ppValue);

/// Creates the missing levels of the path, which may be null. The rules are those of ApplyReplace: a container is
/// merged into its namesake, and nothing is stored below a level that holds a plain value.
void ReplaceValueByPath(Params* pMountPoint, const wchar_t* const* ppPath, const std::wstring& name, Value* pValue);

/// What ApplyParams does with each plain value of the source.
enum ApplyMode : uint32_t {
    ApplySet = 1,      ///< Replaces; an absent name is ErrNotExist.
    ApplyAdd = 2,      ///< Adds; an existing name is ErrAlreadyExists.
    ApplyReplace = 3,  ///< Adds or replaces.
    ApplyDelete = 4,   ///< As DeleteParamsValues.
    ApplyCopy = 7,     ///< The destination becomes a duplicate of the source.
};

/// Applies `pSrc` to `pDest`, sharing its plain values. Nested containers are applied to their namesakes, which are
/// created where absent; one that meets a plain value is skipped. What was applied before an error stays.
void ApplyParams(ValuesFactory* pFactory, Params* pDest, Params* pSrc, uint32_t dwFlags);

/// Removes what `pSrc` names, descending into its nested containers; a null source clears `pDest`.
void DeleteParamsValues(Params* pDest, Params* pSrc);

/// A duplicate of `pSecond` in which the values of `pFirst` win. Either may be null; both give null.
void MergeParams(Params* pFirst, Params* pSecond, Params** ppResult);

void GetParamsNames(Params* p, std::vector<std::wstring>& names);

/// The container's own texts, valid while their entries exist. A null container has none.
void GetParamsNamesRaw(Params* p, std::vector<const wchar_t*>& names);

}  // namespace ZQPAR
