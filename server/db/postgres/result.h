#pragma once

#include <libpq-fe.h>

#include "server/db/backend/result.h"
#include "server/db/backend/session_charset.h"

namespace ZQDBPOSTGRES {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};

using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

/// Makes a result, which must not be null, fit for ZQDB::CreateRecordset. Its text is in `charset`, the session's
/// when the result came.
std::unique_ptr<ZQDB::RsWrapper> WrapResult(PgResult result, ZQDB::SessionCharsetPtr charset);

/// A recordset on that one result; on none when it is null.
ZQSTD::CAutoPtr<ZQDB::DbRecordset> CreateRecordset(std::wstring_view command, PgResult result,
                                                   ZQDB::SessionCharsetPtr charset);

}  // namespace ZQDBPOSTGRES
