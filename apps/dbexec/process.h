#pragma once

#include "apps/dbexec/conn_data.h"

namespace DBEXEC2 {

/// Connects, runs the script's batches up to the first that fails, and disconnects. It opens no transaction, so
/// the batches before a failure keep their effect.
void Process(ConnData& data);

}  // namespace DBEXEC2
