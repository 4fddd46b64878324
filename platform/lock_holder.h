#pragma once

#include <optional>

#include "platform/write_target.h"

/// The exclusive lock of a result (WriteRules::holdsAlone), decided alike by the open (open_write_target.cpp) and by
/// the checks made before a run (write_check.cpp). A flock belongs to an open file description, not to the process
/// that took it: it lasts while any descriptor of that description is open, in whatever process, and the kernel tells
/// which descriptions of a process hold one (/proc/PID/fdinfo/N). So who holds it is decided by the descriptions
/// that processes have open on the file now, never by the process that took it, which may have ended.
namespace platform {

/// What stands between an open and the exclusive flock on its file.
enum class LockBar {
    None,    ///< The lock is held now through the descriptor, or the file system keeps no flock locks.
    Caller,  ///< A description that this process or one of its ancestors has open holds a lock: never let go first.
    Other,   ///< Another holder, which the open may wait for.
};

struct LockTry {
    LockBar bar = LockBar::None;
    /// For Caller, the process whose descriptor holds it; for Other, with `nameOther`, a live process that holds the
    /// description now, when one can be seen.
    std::optional<LockHolder> holder;
};

/// Tries the exclusive flock on `fd` without waiting. Only when another description holds a lock on the file are the
/// descriptors of this process and its ancestors looked at, and, with `nameOther`, those of every process that /proc
/// shows, so that an uncontended lock costs one call and reads nothing of /proc. A process whose descriptors /proc
/// hides from this one (another user's, or one that hides them for its secrets, to one that is not root) is taken for
/// one that lets go; such a process is named only when the kernel's table of locks says that it took the lock and it
/// still lives. The lock, once taken, stays with `fd`'s description.
LockTry TryLockAlone(int fd, bool nameOther);

}  // namespace platform
