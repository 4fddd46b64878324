#pragma once

#include <string>

/// Translations of user-visible texts. Any thread may look them up, at any time.
namespace ZQSTD {

/// Loads every "*.qgloc" file of the program's folder; later files win. A damaged file is traced and skipped.
void LoadStrings();
void ClearStrings();

/// The translation of `text`, or the text itself. Null counts as empty.
std::wstring LocalizeString(const wchar_t* text);

/// The translation of `keyText`, or `szDefault`.
std::wstring LocalizeString2(const wchar_t* keyText, const wchar_t* szDefault);

}  // namespace ZQSTD
