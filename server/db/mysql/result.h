#pragma once

#include <unordered_map>

#include "server/db/backend/result.h"
#include "server/db/backend/session_charset.h"
#include "server/db/mysql/errors.h"

namespace ZQDBMYSQL {

/// The set that the server names `name`: null for UTF-8 and for binary, which both pass as they are.
ZQDB::SessionCharsetPtr CharsetNamed(std::string_view name);

/// True for the sets in which even ASCII takes more than one byte: a session that sends results in one sends its
/// numbers and dates in it too, which no column's set tells.
bool IsWideCharset(std::string_view name);

/// The sets that columns name by number, each found once for a connection.
class ColumnCharsets {
public:
    /// Null for UTF-8 and binary.
    const ZQDB::SessionCharsetPtr& ByNumber(unsigned number);

private:
    std::unordered_map<unsigned, ZQDB::SessionCharsetPtr> m_found;
};

/// Makes a stored result, which must not be null, fit for ZQDB::CreateRecordset. Its column names are in `names`,
/// the session's results set when it came; each column's text is in the set that the column names.
std::unique_ptr<ZQDB::RsWrapper> WrapResult(Auto_MYSQL_RES result, const ZQDB::SessionCharsetPtr& names,
                                            ColumnCharsets& columns);

}  // namespace ZQDBMYSQL
