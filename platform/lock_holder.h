#pragma once

#include <optional>

#include "platform/file_system.h"
#include "platform/write_target.h"

/// Who holds the lock that a result's open waits for (WriteRules::holdsAlone), shared by the open
/// (open_write_target.cpp) and the checks made before a run (write_check.cpp).
namespace platform {

/// A process that holds a flock on `file`, shared or exclusive, by the kernel's table of locks (/proc/locks): one that
/// is this process or one of its ancestors first, else the first listed. None when the table names none that this
/// process can see, or there is no /proc.
std::optional<LockHolder> FindLockHolder(FileId file);

}  // namespace platform
