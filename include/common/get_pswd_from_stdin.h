#pragma once

#include "std/zqvtpwd/pswd_string.h"

namespace COMMON {

/// Prints the prompt on the terminal that standard input reads (platform::WriteToInputTerminal: never into an output
/// sent to a file) and reads one line of standard input; the end of input reads as an empty line. `bHide` switches
/// the echo off meanwhile where standard input is a terminal (a file or a pipe is read as it is, for a run without
/// one, and then no prompt is printed), and makes the process hold secrets (platform::HoldSecrets) before the answer
/// is read. A shutdown request ends the read with ZQSTD 1199.
ZQVTPWD::pswd_basic_string<wchar_t> GetFromStdin(const wchar_t* szwPrompt, bool bHide);

}  // namespace COMMON
