#pragma once

#include <string>

#include "server/db/recordset.h"

namespace ZQDB {

/// The first field of each record from the current one on, as "a,b".
inline std::wstring FirstColumn(DbRecordset* records) {
    std::wstring list;
    for (; !records->DbEOF(); records->MoveNext())
        list += (list.empty() ? L"" : L",") + records->Fields()->Item(0)->ToString();
    return list;
}

}  // namespace ZQDB
