#pragma once

#include "server/db/inner_interfaces.h"

// The connection object that the calling thread holds of each pooled storage. Nothing here counts it: the storage
// forgets it when it comes back.
namespace ZQDB {

DbConnection* FindThreadConnection(const DbInnerConnStorage* storage);
void RememberThreadConnection(const DbInnerConnStorage* storage, DbConnection* connection);
void ForgetThreadConnection(const DbInnerConnStorage* storage);

}  // namespace ZQDB
