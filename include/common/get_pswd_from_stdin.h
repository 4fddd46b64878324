#pragma once

#include "std/zqvtpwd/pswd_string.h"

namespace COMMON {

/// Prints the prompt and reads one line of standard input. `bHide` switches the terminal's echo off meanwhile, and
/// is ZQSTD 1181 without a terminal; a hidden answer makes the process hold secrets (platform::HoldSecrets) before it
/// is read. A shutdown request ends the read with ZQSTD 1199.
ZQVTPWD::pswd_basic_string<wchar_t> GetFromStdin(const wchar_t* szwPrompt, bool bHide);

}  // namespace COMMON
