#pragma once

#include "std/base/object.h"

namespace ZQPAR {
class Params;
}

namespace ZQDBUT {

/// A copy of the connection data in today's form, where the login is under ZQDBCON_LOGIN2.
ZQSTD::CAutoPtr<ZQPAR::Params> NormalizeConnectionData(ZQPAR::Params* pConnData_);

}  // namespace ZQDBUT
