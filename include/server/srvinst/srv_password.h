#pragma once

#include "std/base/object.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQPAR {
class Params;
}

namespace ZQSRV {

/// The password stored under `szwName`: a string as it is, a binary value unprotected. An absent value gives an
/// empty password; one that is present must not be empty. From then on the process holds secrets
/// (platform::HoldSecrets).
ZQVTPWD::pswd_basic_string<wchar_t> GetPasswordFromSettings(const ZQSTD::CAutoPtr<ZQPAR::Params>& pSettings,
                                                            const wchar_t* szwName);

}  // namespace ZQSRV
