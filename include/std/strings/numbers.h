#pragma once

#include <cstdint>
#include <string>

namespace ZQSTD {

/// The whole text as a number in base 0: "0x" reads hexadecimal and a leading "0" octal. The value is written only
/// on success. The unsigned forms take a minus sign and wrap.
bool ParseInt32(const wchar_t* text, int32_t* value);
bool ParseUInt32(const wchar_t* text, uint32_t* value);
bool ParseUInt64(const wchar_t* text, uint64_t* value);

std::wstring Int2WStr(int32_t value);

/// The number at the start of the text, with a dot or a comma before its fraction, whatever the locale.
/// `end`, which may be null, receives where it stopped.
double ParseDoubleA(const char* text, const char** end);
double ParseDoubleW(const wchar_t* text, const wchar_t** end);

}  // namespace ZQSTD
