#pragma once

#include "apps/dbexec/conn_data.h"

namespace DBEXEC2 {

/// For an integrated login. The caller must prove the password of the account that the process runs under, given
/// in `data` or typed in; the connection then carries neither login nor password. An empty one fails at once (1182),
/// before the account is asked about.
void UseAccountCredentials(ConnData& data);

/// Asks for whichever of the database login and password `data` lacks.
void UseDatabaseCredentials(ConnData& data);

}  // namespace DBEXEC2
