#pragma once

#include <cstdint>
#include <string>

#include "server/db/connection.h"
#include "std/base/object.h"
#include "std/time/precise_time.h"

namespace ZQDBPST {

/// A dialect's catalogue of named statements, one operation each, in the same order for every dialect. It is a
/// member of its backend's factory: its references and queries are the factory's.
///
/// An operation runs its statement on the caller's connection. The first run on a server connection prepares it there
/// under the operation's name; later runs find it. An operation that takes no parameters and returns nothing needs
/// the caller to have locked the connection, and raises ZQSTD 1198 otherwise. The operations with parameters or a
/// result lock the connection themselves for the call, but for pstmt_hst_add_host_to_remove, which also needs the
/// caller's lock. A returned recordset outlives the lock. Errors pass unchanged; nothing is caught.
///
/// pstmt_hst_tmp_update_last_update takes seconds of -1 for "no time" and writes NULL: its callers have no other way
/// to say so, so this one operation cannot write 1969-12-31 23:59:59.
///
/// The working tables that the statements create are temporary tables of the server connection, and the database's
/// stored procedures fill and read them.
class DbSqlPst : public ZQSTD::ZQBaseQI {
public:
    static constexpr const char* kTypeName = "ZQDBPST::DbSqlPst";

#define ZQDBPST_STATEMENT(name, ...) virtual void name(ZQSTD::CAutoPtr<ZQDB::DbConnection> pCon) = 0;
#define ZQDBPST_SPECIAL(name, result, parameters) virtual result name parameters = 0;
#include "server/db/sql_pst_statements.h"
#undef ZQDBPST_STATEMENT
#undef ZQDBPST_SPECIAL

protected:
    ~DbSqlPst() override = default;
};

}  // namespace ZQDBPST
