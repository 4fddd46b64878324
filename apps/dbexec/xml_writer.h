#pragma once

#include <string_view>

#include "server/db/recordset.h"
#include "std/io/write_buffer.h"

namespace DBEXEC2 {

/// The field in which a result names further tables. It is never written.
inline constexpr std::wstring_view kFollowUpField = L"__rs_arrNames";

/// Writes the records from the current one on as a well-formed XML document in UTF-8.
void WriteRecordset(ZQDB::DbRecordset* records, ZQSTD::CWriteBuffer& out);

}  // namespace DBEXEC2
