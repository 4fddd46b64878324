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
    /// Taking the lock needs no more than reading the file, and only its owner may write it, whatever the umask. It
    /// may be read by every account that may read `guarded`, the file that the lock guards, when one is given (it
    /// then has that file's group, and only the owner may read it while that file is missing); else by every account
    /// that may look into its folder. A lock file of the caller's own gets that access again each time it is taken.
    ErrorCode TryLock(const std::string& path, Mode mode, const std::string& guarded = {});

    /// For the exclusive holder: empties the lock file and opens it for writing.
    ErrorCode OpenToRewrite(Descriptor& file) const;

    /// Lets go and leaves the file in place.
    void Unlock();

    /// Lets go, and removes the file unless someone else holds it too.
    void UnlockAndRemove();

    /// The same, but keeps the file where another account that may read it may look into its folder and not add
    /// names to it: that account could not make it again, and so could not take the lock, once it is gone.
    void UnlockAndRemoveUnlessOthersNeedIt();

    bool IsLocked() const { return static_cast<bool>(m_fd); }

private:
    Descriptor m_fd;
    std::string m_path;
};

/// Gives the path of the file that stands for the machine-wide lock `name`, and creates the folder for it.
ErrorCode NamedLockPath(const std::string& name, std::string& path);

}  // namespace platform
