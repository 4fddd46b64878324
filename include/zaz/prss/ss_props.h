#pragma once

#include <string>

#include "zaz/prss/storage.h"

/// The properties of a storage itself, kept in a reserved section. Everything here works inside the caller's
/// transaction and changes the loaded region.
namespace ZQPRSS {

inline constexpr const wchar_t* kPropsProduct = L".core";
inline constexpr const wchar_t* kPropsVersion = L".independent";
inline constexpr const wchar_t* kPropsSection = L"ZQPRSS_info";

/// A text that is new after every change of the data, a flag that any change sets, and how sections are encoded.
inline constexpr const wchar_t* ZQPRSS_SS_ID = L"ZQPRSS_SS_ID";
inline constexpr const wchar_t* ZQPRSS_SS_CHANGED = L"ZQPRSS_SS_CHANGED";
inline constexpr const wchar_t* kPropEncoding = L"type";

/// Access to the properties of one type. The three aliases below are all its instances.
template <class ValueClass, class T, ZQPAR::Value::Types Type>
struct CSsPropsT {
    static_assert(ValueClass::kType == Type);

    static void Write_SS_Val(Storage* storage, const wchar_t* name, const T& value);

    /// Never fails: gives `defaultValue` and false when the property is absent, unreadable or of another type.
    static bool Read_SS_Val(Storage* storage, const wchar_t* name, const T& defaultValue, T& value);
};

using StringProps = CSsPropsT<ZQPAR::StringValue, std::wstring, ZQPAR::Value::STRING_T>;
using BoolProps = CSsPropsT<ZQPAR::BoolValue, bool, ZQPAR::Value::BOOL_T>;
using IntProps = CSsPropsT<ZQPAR::IntValue, int32_t, ZQPAR::Value::INT_T>;

/// Creates the reserved section when it is absent, and loads it.
void EnsureSsPropsSection(Storage* storage);

/// When the transaction has changed the data, renews ZQPRSS_SS_ID, sets ZQPRSS_SS_CHANGED and gives true.
bool UpdateStorageProps(Storage* storage);

}  // namespace ZQPRSS
