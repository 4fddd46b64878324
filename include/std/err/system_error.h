#pragma once

#include <cstdint>
#include <string>

#include "std/err/error.h"

// Errors for Win32 numbers (see platform/system_error.h), NTSTATUS values and HRESULTs.

/// The ZQSTD code for `code`; 1181 when it has none of its own.
int ZQSTD_MapSystemError(uint32_t code);

/// With `bMap`, a number that has a ZQSTD code throws that code with the system's text and subcode 0. Otherwise
/// the error is 1181 with `code` as its subcode and `text`, or the system's when that is null, in its message.
[[noreturn]] void ZQSTD_ThrowAlwaysLastErrorCode(const wchar_t* text, uint32_t code, const char* file, int line,
                                                 bool bMap);
[[noreturn]] void ZQSTD_ThrowErrorCode(const wchar_t* text, uint32_t code, const char* file, int line, bool bMap);

/// The same for the calling thread's errno.
[[noreturn]] void ZQSTD_ThrowLastError(const char* file, int line, bool bMap);
[[noreturn]] void ZQSTD_ThrowLastErrorNoMap(const char* file, int line);

namespace ZQSTD {

/// The error that ZQSTD_ThrowErrorCode throws, for a caller that adds to it first.
ZQERR::ErrorPtr MakeSystemError(const wchar_t* text, uint32_t code, const char* file, int line, bool bMap);

/// False when the system has no text; `out` then names the number.
bool GetSystemErrorText(uint32_t code, std::wstring& out);

}  // namespace ZQSTD

namespace ZQSTDCONF {

/// As a mapped ZQSTD_ThrowErrorCode, but a mapped code keeps its registered description.
[[noreturn]] void ThrowErrorCode(uint32_t code, const char* file, int line);

}  // namespace ZQSTDCONF
