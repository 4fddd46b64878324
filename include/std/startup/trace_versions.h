#pragma once

#include <string>

namespace ZQSTD {

/// The arguments after the program's name as one line, with "***" for whatever ZQSTD::PasswordStarts takes for the
/// password: the words after "-p", and what was typed onto the option after its first two characters ("-p***").
std::wstring MaskedCommandLine(wchar_t** argv);

/// Traces what support staff read first: the account, the command line with its password masked, the system, the
/// processors, the memory and the loaded modules. It never throws.
void TraceVersions();

}  // namespace ZQSTD
