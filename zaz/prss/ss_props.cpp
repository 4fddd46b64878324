/*
 * Keeps a storage's values about itself as named entries of one section at a fixed path. The type
 * of the value selects the ToValue overload that wraps it for writing and the ToText overload that
 * shows it in the trace. UpdateStorageProps builds on the writers and is meant to run after the
 * other changes of a transaction and before its commit.
 */
#include "zaz/prss/ss_props.h"

#include "std/base/ids.h"
#include "std/err/catch.h"
#include "std/par/access.h"
#include "std/trc/trace.h"
#include "zaz/prss/section_path.h"

namespace ZQPRSS {
namespace {

SectionPath PropsPath() {
    return SectionPath(kPropsProduct, kPropsVersion, kPropsSection);
}

ZQPAR::ValuePtr ToValue(const std::wstring& text) {
    return ZQPAR::MakeStringValue(text);
}

// Without this overload a flag would promote to the int32_t one and be stored as a number, which
// BoolProps would then not accept on reading.
ZQPAR::ValuePtr ToValue(bool flag) {
    return ZQPAR::MakeBoolValue(flag);
}

ZQPAR::ValuePtr ToValue(int32_t number) {
    return ZQPAR::MakeIntValue(number);
}

std::wstring ToText(const std::wstring& text) {
    return text;
}

// Serves flags too: bool promotes to int, so true is traced as 1.
std::wstring ToText(int32_t number) {
    return std::to_wstring(number);
}

}  // namespace

template <class ValueClass, class T, ZQPAR::Value::Types Type>
void CSsPropsT<ValueClass, T, Type>::Write_SS_Val(Storage* storage, const wchar_t* name, const T& value) {
    ZQSTD_TRACE(4, kModule, L"Write_SS_Val('%ls'): Writing '%ls'='%ls'", storage->get_file_name(), name, ToText(value));
    // Comes first because section_write names no section of its own.
    EnsureSsPropsSection(storage);
    storage->section_write(ZQPAR::ApplyReplace, ZQPAR::MakeParams({{name, ToValue(value).Get()}}));
}

template <class ValueClass, class T, ZQPAR::Value::Types Type>
bool CSsPropsT<ValueClass, T, Type>::Read_SS_Val(Storage* storage, const wchar_t* name, const T& defaultValue,
                                                 T& value) try {
    const ZQPAR::ParamsPtr pVerData = ReadSection(storage, PropsPath());
    ZQSTD_ASSERT(pVerData);
    const ZQPAR::ValuePtr stored = ZQPAR::GetValueNoThrow(pVerData, name);
    auto* typed = ZQPAR::ValueAs<ValueClass>(stored);
    // A value of another type counts as missing: text "5" read through IntProps with default 7
    // gives 7 and false.
    value = typed ? T(typed->GetValue()) : defaultValue;
    return typed != nullptr;
} catch (...) {
    // A failed read is traced and answered like a missing value, so false does not tell the two
    // apart.
    ZQERR_TRACE_CAUGHT(L"", {5, 3});
    value = defaultValue;
    return false;
}

// The member bodies are defined here, so other sources can link only to these three
// instantiations. A further type needs a line here and its ToValue and ToText.
template struct CSsPropsT<ZQPAR::StringValue, std::wstring, ZQPAR::Value::STRING_T>;
template struct CSsPropsT<ZQPAR::BoolValue, bool, ZQPAR::Value::BOOL_T>;
template struct CSsPropsT<ZQPAR::IntValue, int32_t, ZQPAR::Value::INT_T>;

void EnsureSsPropsSection(Storage* storage) {
    CreateRegion(storage, PropsPath());
}

bool UpdateStorageProps(Storage* storage) {
    // Asked before the writes below, which alter the store themselves. An unchanged store keeps
    // its id.
    if (!storage->is_changed())
        return false;
    std::wstring id = ZQSTD::CreateUniqueId();
    // An id that starts with an underscore is drawn again.
    while (id.starts_with(L'_'))
        id = ZQSTD::CreateUniqueId();
    StringProps::Write_SS_Val(storage, ZQPRSS_SS_ID, id);
    BoolProps::Write_SS_Val(storage, ZQPRSS_SS_CHANGED, true);
    return true;
}

}  // namespace ZQPRSS
