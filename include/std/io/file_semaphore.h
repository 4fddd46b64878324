#pragma once

#include <cstdint>
#include <string>

#include "std/base/object.h"

namespace ZQSTD {

inline constexpr uint32_t kNoLockTimeout = UINT32_MAX;

enum LockState : int32_t { kNotHeld = -1, kHeldExclusive = 0, kHeldShared = 1 };

/// A reader-writer lock between processes, and between objects of one process, that is held through a lock file.
/// One object serves one holder at a time. A holder that dies frees the lock.
class FileSemaphoreNoReadLock : public ZQBaseQI {
public:
    static constexpr const char* kTypeName = "FileSemaphoreNoReadLock";

    /// Shared with `bReadOnly`, else exclusive. ZQSTD 1197 after `lTimeout` ms; 0 makes one attempt.
    virtual void Enter(bool bReadOnly, uint32_t lTimeout) = 0;

    /// The last holder to leave removes the lock file, unless it guards a file (ZQSTD_CreateFileSemaphoreNoReadLock)
    /// and another account that may read that file could not make it again. Harmless when the lock is not held.
    virtual void Leave() = 0;

    /// Enters exclusively.
    virtual void EnterForDelete(uint32_t lTimeout) = 0;

    /// The lock file's path, after mirroring.
    virtual std::wstring GetFileName() = 0;

    virtual LockState GetState() = 0;
};

class FileSemaphoreNoReadLock2 : public ZQBaseQI {
public:
    static constexpr const char* kTypeName = "FileSemaphoreNoReadLock2";

    /// With `bStopOnShutdown`, a shutdown request ends the wait with ZQSTD 1195.
    virtual void Enter2(bool bReadOnly, uint32_t lTimeout, bool bStopOnShutdown) = 0;
};

/// Creates the semaphore of `path` and holds it for a scope.
class AutoFileSemaphore {
public:
    AutoFileSemaphore(const std::wstring& path, bool bReadOnly, uint32_t lTimeout);
    AutoFileSemaphore(const AutoFileSemaphore&) = delete;
    AutoFileSemaphore& operator=(const AutoFileSemaphore&) = delete;
    ~AutoFileSemaphore() { m_semaphore->Leave(); }

private:
    CAutoPtr<FileSemaphoreNoReadLock> m_semaphore;
};

}  // namespace ZQSTD

/// The lock file is not touched before the first Enter. Its folder must exist by then. With `wstrGuarded`, the file
/// that the lock guards, every account that may read that file may take the lock, and no other
/// (platform::FileLock::TryLock); the lock file then stays where such an account could not make it again, and goes
/// after EnterForDelete, with what it guards.
void ZQSTD_CreateFileSemaphoreNoReadLock(const std::wstring& wsName, ZQSTD::FileSemaphoreNoReadLock** ppSem,
                                         const std::wstring& wstrGuarded = {});

namespace ZQSTD_IO {

/// In the test modes, lock files below the cloud or cluster data folder are kept in the local one under ".fslocks",
/// with hashed names. The runtime base calls this to choose the two folders.
void Init_SetupFileSemMirroringDir();

struct MirroredPath {
    std::wstring path;
    bool mirrored;
};

/// Where the lock file really lies. Creates the folder of a mirrored one.
MirroredPath FileSemMirrorPath(const wchar_t* szwLckFile);

}  // namespace ZQSTD_IO
