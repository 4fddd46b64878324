#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/dbexec/conn_data.h"
#include "server/db/connection.h"

namespace DBEXEC2 {

/// The name of the run's result `number`, counted from 0: the name that "-o" gave, then "r-1.xml", "r-2.xml" ... beside
/// it for "r.xml".
std::wstring ResultFileName(const std::wstring& given, int32_t number);

/// Which of the run's numbered results (1 and up) `name`, a name in the folder of the given one, is named for; none
/// when it is none of them.
std::optional<int32_t> NumberedResultNamed(const std::wstring& given, const std::wstring& name);

/// Fails the run before any work when the result that "-o" names, or a numbered result beside it that exists now,
/// would be waited for for ever: its lock is held through a descriptor of the run or of a process that started it.
/// Numbered names are tried from the first until one where nothing stands, in the folder that the check of the given
/// name holds, so that they cost the same in any folder. Fails too where a link at the given name leads to one of its
/// own numbered names, where the first result would go and a later one write over it. Also fails for whatever else
/// the result's own name is known to refuse (ZQSTD::CheckTargetFile).
void CheckResultFiles(const std::wstring& given);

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
