#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZQSTD {

class HeapWstr;

/// Keeps empty pieces. An empty text or separator gives none.
void SplitString(std::wstring_view text, std::wstring_view separator, std::vector<std::wstring>& out);

void TrimString(std::wstring& text);

/// The text itself when it has at most `nMaxSize` characters; else that many, ending in "..." where there is room.
std::wstring TruncateString(std::wstring_view text, size_t nMaxSize);

/// These follow Unicode, not the locale.
std::wstring UpperCaseCopy(std::wstring_view text);
std::wstring LowerCaseCopy(std::wstring_view text);
bool EqualsNoCase(std::wstring_view left, std::wstring_view right);

/// `out` receives a copy of `length` characters (-1: all) that `fn` has changed in place. The count given to `fn`
/// includes the terminator.
void TransformStringW(const wchar_t* text, std::wstring& out, ptrdiff_t length, void (*fn)(wchar_t*, size_t));
void TransformStringA(const char* text, std::string& out, ptrdiff_t length, void (*fn)(char*, size_t));

/// A variable of the live environment; empty when it is not set.
std::wstring GetEnvString(const char* name);

/// Replaces each %NAME% by that variable and leaves unknown ones as they are. %ALLUSERSPROFILE% is always known.
std::wstring ExpandEnvStrings(const wchar_t* szwX);

/// Fills a message template: %1 to %99 are the values ("?" for one that is missing), %n is a line feed, %0 ends
/// the text, and a '%' before a blank, '!', '%' or '.' gives that character.
std::wstring FormatInserts(const std::wstring& messageTemplate, const std::vector<std::wstring>& values);

}  // namespace ZQSTD

/// The same for an array of `count` values, or of all up to a null entry (-1).
bool ZQSTD_FormatInsertsI(const wchar_t* szwTemplate, const wchar_t* const* values, int count, ZQSTD::HeapWstr& out);
