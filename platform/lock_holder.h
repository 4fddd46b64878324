#pragma once

#include "platform/write_target.h"

/// The exclusive lock of a result (WriteRules::holdsAlone), decided alike by the open (open_write_target.cpp) and by
/// the checks made before a run (write_check.cpp). The lock is tried without waiting; only when another description
/// holds it is /proc read, to decide whether a wait could ever end. A flock belongs to an open file description, not
/// to the process that took it: it lasts while any descriptor of that description is open, in whatever process. The
/// run and the processes that started it let go only after the run ends; a wait is worth making only for a live
/// process outside them that the run can see, by its descriptors (/proc/PID/fd, whose fdinfo tells which hold a lock)
/// or as the taker that the kernel's table of locks names (/proc/locks). Every number of a process is one of the /proc
/// at hand, never the process's own getpid(), which is another namespace's where /proc is not its own.
namespace platform {

/// Tries the exclusive flock on `fd` without waiting, which costs one call and reads nothing of /proc when nobody
/// else holds it; none when the lock is taken, or the file system keeps no flock locks. The lock, once taken, stays
/// with `fd`'s description. Where another description holds it, whether a holder that may let go first can be seen
/// (HeldLock::byOther, naming it), else which process of the run's line holds it, where one can be seen. A lock whose
/// look finds no holder is tried again, as its holder may have let go between the try and the look: it counts as held
/// by a process that /proc hides only while it stays held, a few looks in a row, with nobody found.
std::optional<HeldLock> TryLockAlone(int fd);

}  // namespace platform
