#pragma once

#include "apps/dbexec/conn_data.h"
#include "server/db/connection.h"

namespace DBEXEC2 {

/// Writes each result set of the chain to the run's next numbered file.
///
/// On PostgreSQL, a result of one record may list further tables in the field "__rs_arrNames"; those are read and
/// written in turn. A table that cannot be read is reported and passed over. A file that cannot be finished throws.
void WriteQuery(ConnData& data, ZQDB::DbConnection* connection, ZQSTD::CAutoPtr<ZQDB::DbRecordset> results);

}  // namespace DBEXEC2
