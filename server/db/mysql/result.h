#pragma once

#include "server/db/backend/result.h"
#include "server/db/mysql/errors.h"

namespace ZQDBMYSQL {

/// Makes a stored result, which must not be null, fit for ZQDB::CreateRecordset.
std::unique_ptr<ZQDB::RsWrapper> WrapResult(Auto_MYSQL_RES result);

}  // namespace ZQDBMYSQL
