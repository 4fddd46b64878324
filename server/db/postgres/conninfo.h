#pragma once

#include "std/par/params.h"
#include "std/zqvtpwd/pswd_string.h"

namespace ZQDBPOSTGRES {

/// The password, and the pass phrase of the client's key.
enum class Secrets { Include, Omit };

/// libpq's connection text for the connection data.
ZQVTPWD::pswd_basic_string<wchar_t> BuildConninfo(ZQPAR::Params* pParams, Secrets secrets);

}  // namespace ZQDBPOSTGRES
