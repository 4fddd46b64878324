#pragma once

#include <span>
#include <string_view>

/// Splits a command line that arrives as one text. With `argv` and `buffer` null it only counts. `*pArgc`
/// receives the number of arguments plus one for the final null pointer, `*pChars` the size that `buffer` needs.
void ZQSTD_SplitCommandLine(const wchar_t* cmdline, wchar_t** argv, wchar_t* buffer, int* pArgc, int* pChars);

/// Stores the process's arguments and takes a snapshot of its environment. The caller keeps the null-terminated
/// `argv` alive for the whole run. A second call is the fatal stop.
void ZQSTD_InitCommandLine(int argc, wchar_t** argv);

/// The variable's value in that snapshot, or null. Case matters.
const wchar_t* ZQSTD_GetEnv(const wchar_t* name);

namespace ZQSTD {

/// What ZQSTD_InitCommandLine stored; 0 and null before it.
int GetArgc();
wchar_t** GetArgv();

/// True when `argument` is an option of a tool whose options are `names`: it begins with '-', or with '/' and the rest
/// is "?" or, in any ASCII case, one of the names; any other argument is a parameter, so that "/proc/self/fd/0" and
/// "/pub/r.xml" are paths. The one rule for the tool's parser and for ZQSTD::PasswordStarts. Needs nothing that static
/// constructors set up.
bool IsOptionArgument(const char* argument, std::span<const std::wstring_view> names);
bool IsOptionArgument(const wchar_t* argument, std::span<const std::wstring_view> names);

/// True when `argument` is '-' or '/' followed by `name` in any case.
bool IsCmdLineOption(const wchar_t* argument, const wchar_t* name);

/// The index of the first argument that is the option `name`, or -1. `argv` may be null.
int FindCmdLineOption(const wchar_t* name, wchar_t** argv);

/// The argument after that option; null when either is missing.
const wchar_t* FindCmdLineValue(const wchar_t* name, wchar_t** argv);

/// True when the live environment has ZQVT_UNIT_TEST=1.
bool IsUnitTestEnv();

}  // namespace ZQSTD
