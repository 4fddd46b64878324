#pragma once

#include "apps/dbexec/conn_data.h"
#include "server/db/connection.h"

namespace DBEXEC2 {

/// Writes each result set of the chain to the run's next numbered file, or to the pipe, device or descriptor that
/// "-o" led to, which then takes every result of the run.
///
/// On PostgreSQL, a result of one record may list further tables in the field "__rs_arrNames"; those are read and
/// written in turn. A table that cannot be read is reported and passed over. A file that cannot be finished throws.
void WriteQuery(ConnData& data, ZQDB::DbConnection* connection, ZQSTD::CAutoPtr<ZQDB::DbRecordset> results);

/// Closes the pipe, device or descriptor that took the run's results, if any; throws when the close reports that
/// something written was lost.
void FinishResults(ConnData& data);

}  // namespace DBEXEC2
