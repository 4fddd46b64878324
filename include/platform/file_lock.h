#pragma once

#include <string>

#include "platform/descriptor.h"

namespace platform {

/// Holds a lock file against every other FileLock, in this process or another, until unlocked or destroyed.
/// Ends with its process, even on a kill.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    /// Creates the file when it is missing, and never waits: kSharingViolation means that someone else holds it.
    /// The file may be read by every account that may look into its folder, so that each can take the lock, and
    /// written by its owner alone, whatever the umask.
    ErrorCode TryLock(const std::string& path, Mode mode);

    /// For the exclusive holder: empties the lock file and opens it for writing.
    ErrorCode OpenToRewrite(Descriptor& file) const;

    /// Lets go and leaves the file in place.
    void Unlock();

    /// Lets go, and removes the file unless someone else holds it too.
    void UnlockAndRemove();

    bool IsLocked() const { return static_cast<bool>(m_fd); }

private:
    Descriptor m_fd;
    std::string m_path;
};

/// Gives the path of the file that stands for the machine-wide lock `name`, and creates the folder for it.
ErrorCode NamedLockPath(const std::string& name, std::string& path);

}  // namespace platform
