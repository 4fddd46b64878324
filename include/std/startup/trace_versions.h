#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ZQSTD {

/// The arguments after the program's name, of a tool whose options are `optionNames`, as one line, with "***" for
/// whatever ZQSTD::PasswordStarts takes for the password (the words after "-p", and what was typed onto the option
/// after its first two characters: "-p***"), and every other argument as ZQSTD::MaskedValue writes it (a server
/// "postgres://app:***@db").
std::wstring MaskedCommandLine(wchar_t** argv, std::span<const std::wstring_view> optionNames);

/// Traces what support staff read first: the account, the command line with its password masked, the system, the
/// processors, the memory and the loaded modules. It never throws.
void TraceVersions(std::span<const std::wstring_view> optionNames);

}  // namespace ZQSTD
