#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {
namespace {

bool NamesSameFile(const Descriptor& file, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(file.Get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && AreOneInode(held, named);
}

bool AreOneFile(const Descriptor& first, const Descriptor& second) {
    struct stat left {};
    struct stat right {};
    return ::fstat(first.Get(), &left) == 0 && ::fstat(second.Get(), &right) == 0 && AreOneInode(left, right);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct LockFileAccess {
    mode_t mode;
    gid_t group;  ///< -1 for any.
};

/// Who may take the lock, as TryLock says: flock needs no more than a descriptor open for reading.
LockFileAccess AccessFor(const std::string& path, const std::string& guarded) {
    constexpr mode_t kOwner = S_IRUSR | S_IWUSR;
    constexpr auto kAnyGroup = static_cast<gid_t>(-1);
    struct stat status {};
    if (!guarded.empty()) {
        if (::stat(guarded.c_str(), &status) != 0)
            return {kOwner, kAnyGroup};
        return {kOwner | (status.st_mode & (S_IRGRP | S_IROTH)), status.st_gid};
    }
    if (::stat(FolderOf(path).c_str(), &status) != 0)
        return {kOwner, kAnyGroup};
    return {kOwner | ((status.st_mode & S_IXGRP) != 0 ? S_IRGRP : 0) | ((status.st_mode & S_IXOTH) != 0 ? S_IROTH : 0),
            kAnyGroup};
}

/// Gives a lock file of the caller's own the access it should have, as far as the caller may.
void Grant(const Descriptor& file, const struct stat& status, const LockFileAccess& access) {
    if (status.st_uid != ::geteuid())
        return;
    if (access.group != static_cast<gid_t>(-1) && status.st_gid != access.group)
        ::fchown(file.Get(), static_cast<uid_t>(-1), access.group);
    if ((status.st_mode & ALLPERMS) != access.mode)
        ::fchmod(file.Get(), access.mode);
}

/// Whether group (`search` S_IXGRP, `add` S_IWGRP) or others (S_IXOTH, S_IWOTH) may look names up in a folder of
/// `mode` but not add any.
bool MaySearchButNotAdd(mode_t mode, mode_t search, mode_t add) {
    return (mode & search) != 0 && (mode & add) == 0;
}

/// Whether an account that may read the lock file could not make it again in its folder.
bool OthersNeed(const Descriptor& file, const std::string& path) {
    struct stat lock {};
    struct stat folder {};
    if (::fstat(file.Get(), &lock) != 0 || ::stat(FolderOf(path).c_str(), &folder) != 0)
        return false;
    return ((lock.st_mode & S_IRGRP) != 0 && MaySearchButNotAdd(folder.st_mode, S_IXGRP, S_IWGRP)) ||
           ((lock.st_mode & S_IROTH) != 0 && MaySearchButNotAdd(folder.st_mode, S_IXOTH, S_IWOTH));
}

/// The lock file's folder may be shared, so whatever else someone put under its name, a link, a pipe or a device, is
/// refused: looked at first, so that no device is opened, and checked once open, as the name may change meanwhile.
/// A lock file of the caller's own gets its access again, also one that an earlier version made under another umask.
ErrorCode OpenLockFile(const std::string& path, const std::string& guarded, Descriptor& file) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    struct stat named {};
    // A link is left to O_NOFOLLOW, which names it ELOOP.
    if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        return kAccessDenied;
    file = Descriptor(::open(path.c_str(), kFlags));
    // In a sticky folder the kernel refuses O_CREAT on another user's file, so the file is made only when missing.
    if (!file && errno == ENOENT)
        file = Descriptor(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    // Someone else made it in between, or has just removed it: the caller tries again.
    if (!file && errno == EEXIST)
        return kSharingViolation;
    struct stat status {};
    if (!file || ::fstat(file.Get(), &status) != 0)
        return FromErrno(errno, path);
    if (!S_ISREG(status.st_mode))
        return kAccessDenied;
    Grant(file, status, AccessFor(path, guarded));
    return kSuccess;
}

/// A lock's name as one file name; distinct names stay distinct.
std::string ToFileName(const std::string& name) {
    std::string fileName;
    for (const char c : name) {
        switch (c) {
        case '/':
            fileName += "%2F";
            break;
        case '\\':
            fileName += "%5C";
            break;
        case '%':
            fileName += "%25";
            break;
        default:
            fileName += c;
        }
    }
    return fileName + ".lock";
}

}  // namespace

ErrorCode FileLock::TryLock(const std::string& path, Mode mode, const std::string& guarded) {
    Unlock();
    for (;;) {
        Descriptor file;
        if (const ErrorCode code = OpenLockFile(path, guarded, file))
            return code;
        if (::flock(file.Get(), (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
            return LastError();
        // The previous holder may have unlinked the file since we opened it; a lock on that inode guards nothing.
        if (!NamesSameFile(file, path))
            continue;
        m_fd = std::move(file);
        m_path = path;
        return kSuccess;
    }
}

ErrorCode FileLock::OpenToRewrite(Descriptor& file) const {
    // Only the file that is held: another one swapped in under its name, a pipe or a device, is left alone. It is
    // looked at first, so that no device is opened, and emptied only once it is known to be the held file.
    if (!NamesSameFile(m_fd, m_path))
        return kAccessDenied;
    file = OpenAt(AT_FDCWD, m_path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return ResultOf(file.Get(), m_path);
    if (!AreOneFile(file, m_fd)) {
        file.Close();
        return kAccessDenied;
    }
    return ResultOf(Uninterrupted([&] { return ::ftruncate(file.Get(), 0); }));
}

void FileLock::Unlock() {
    m_fd.Close();
}

void FileLock::UnlockAndRemove() {
    // Turning a shared lock into an exclusive one lets go in between, so the path is checked again.
    if (m_fd && ::flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0 && NamesSameFile(m_fd, m_path))
        ::unlink(m_path.c_str());
    Unlock();
}

void FileLock::UnlockAndRemoveUnlessOthersNeedIt() {
    if (m_fd && OthersNeed(m_fd, m_path))
        Unlock();
    else
        UnlockAndRemove();
}

ErrorCode NamedLockPath(const std::string& name, std::string& path) {
    // The processes of every user share the locks, so each may make a lock file, and none may take another's away.
    for (const std::string& folder : {AllUsersProfile(), ProductFolder(), ProductFolder() + "/locks"}) {
        const bool isShared = folder.ends_with("/locks");
        const ErrorCode code = isShared ? CreateSharedFolder(folder) : CreateFolder(folder);
        if (code != kSuccess && code != kFileExists)
            return code;
        path = folder;
    }
    path += '/' + ToFileName(name);
    return kSuccess;
}

}  // namespace platform
