#pragma once

#include "apps/dbexec/conn_data.h"

namespace DBEXEC2 {

/// Settles the credentials and, when no server was named, takes it from the administration server's settings.
/// The stored login only tells which kind of credentials to ask for; the stored password is never read.
void CompleteConnData(ConnData& data);

/// Opens the run's one connection, which the facade keeps until ZQDBINST_Destroy. The connection keeps its own copy
/// of the password, so the record's is wiped, whether it opens or not.
void InitConnection(ConnData& data);

}  // namespace DBEXEC2
