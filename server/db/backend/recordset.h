#pragma once

#include "server/db/backend/result.h"

namespace ZQDB {

/// A recordset on the first of the results that `command` produced, with the others behind it. Without any it is
/// closed from the start.
ZQSTD::CAutoPtr<DbRecordset> CreateRecordset(BackendModule& backend, std::wstring_view command, ResultList results);

}  // namespace ZQDB
