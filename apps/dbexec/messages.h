#pragma once

#include <string>

#include "std/err/error.h"

namespace DBEXEC2 {

/// Prints to standard output, never to the message log.
void PrintUsage();

/// "FAILED - ...", with its line end.
std::wstring FailureLine(ZQERR::Error* error);

/// Throws the ZQSTD error `code` with the translation of `text` as its message.
[[noreturn]] void ThrowLocalized(int code, const wchar_t* text, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE());

}  // namespace DBEXEC2
