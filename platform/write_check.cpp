#include "platform/write_check.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/file_calls.h"
#include "platform/lock_holder.h"
#include "platform/write_walk.h"

namespace platform {
namespace {

/// True when the two descriptors share one open file, as a duplicate does; where the kernel will not compare them,
/// only a descriptor is its own.
bool ShareOneOpenFile(int first, int second) {
    const pid_t self = ::getpid();
    return first == second || ::syscall(SYS_kcmp, self, self, KCMP_FILE, first, second) == 0;
}

Reach ReachOf(const struct stat& status, bool appends) {
    Reach reach;
    reach.node = FileId{status.st_dev, status.st_ino};
    reach.keeps = S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
    // Whoever writes a pipe writes at its end.
    reach.appends = appends || S_ISFIFO(status.st_mode);
    return reach;
}

/// What OpenDescriptor would refuse, told apart: a folder and a descriptor open for reading only are never written.
ErrorCode CheckDescriptor(int fd, const std::string& path, WriteOutcome& outcome) {
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat status {};
    if (flags < 0 || !WasOpenAtStart(fd) || ::fstat(fd, &status) != 0)
        outcome.refused = NotPassed(path, fd);
    else if (S_ISDIR(status.st_mode) || (flags & O_ACCMODE) == O_RDONLY)
        outcome.refused =
            RefusedLink{.path = path,
                        .owner = status.st_uid,
                        .why = S_ISDIR(status.st_mode) ? RefusedLink::Why::Folder : RefusedLink::Why::ReadOnly,
                        .descriptor = fd};
    return outcome.refused ? kAccessDenied : kSuccess;
}

/// What Create would meet in the held folder, by its rights for the effective user: one that the process may not
/// add a name to.
ErrorCode CheckCreatable(const Resolution& at) {
    const int result = ::faccessat(at.folder.held.Get(), "", W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS);
    return result == 0 ? kSuccess : FromErrno(errno, at.shown);
}

/// What Replace would meet: a folder that the process may not change, or the sticky rule of a folder such as /tmp,
/// where only the node's owner, the folder's owner and root may remove a node. Root stands for whoever may override
/// the rule, as no call asks the kernel whether a removal would be let through without making it.
ErrorCode CheckReplaceable(const Resolution& at) {
    if (const ErrorCode code = CheckCreatable(at))
        return code;
    const uid_t user = ::geteuid();
    const bool sticky = (at.folder.status.st_mode & S_ISVTX) != 0;
    if (sticky && user != 0 && at.node->status.st_uid != user && at.folder.status.st_uid != user)
        return FromErrno(EPERM, at.shown);
    return kSuccess;
}

/// What OpenInPlace and the lock that follows would meet at the user's own file: it is opened for writing as the
/// writer opens it, neither emptied nor written, so that its mode, a read-only file system or a running program
/// refuse it now. As root, a file without write rights is written, as the writer writes it. By `rules.holdsAlone` its
/// lock is tried as the open tries it, and a lock held through a descriptor of this process or of one of its
/// ancestors, which would be let go only after this process ends, refuses it; the lock goes with the descriptor.
ErrorCode CheckInPlace(int folder, const std::string& name, const std::string& shown, const WriteRules& rules,
                       WriteOutcome& outcome) {
    const Descriptor opened = OpenAt(folder, name, kInPlaceFlags);
    if (!opened)
        return FromErrno(errno, shown);
    if (!rules.holdsAlone)
        return kSuccess;
    LockTry tried = TryLockAlone(opened.Get(), false);
    if (tried.bar != LockBar::Caller)
        return kSuccess;
    outcome.lockedByCaller = std::move(tried.holder);
    return kSharingViolation;
}

/// What OpenArrived would refuse before it opens anything.
ErrorCode CheckArrived(const std::string& path, const WriteRules& rules, const Resolution& at, WriteOutcome& outcome) {
    if (at.descriptor) {
        outcome.kind = WriteOutcome::Kind::Stream;
        return rules.ownNodes == OwnNode::WriteThrough ? CheckDescriptor(*at.descriptor, path, outcome) : kAccessDenied;
    }
    if (!at.node)
        return CheckCreatable(at);
    const struct stat& node = at.node->status;
    if (S_ISDIR(node.st_mode)) {
        outcome.found = Describe(at);
        return kFileExists;
    }
    if (IsUsersOwnFile(node, rules))
        return CheckInPlace(at.folder.held.Get(), at.name, at.shown, rules, outcome);
    if (IsWrittenThrough(node, at.folder.status, rules)) {
        outcome.kind = WriteOutcome::Kind::Stream;
        return kSuccess;
    }
    return CheckReplaceable(at);
}

}  // namespace

ErrorCode CheckWriteTarget(const std::string& path, const WriteRules& rules, WriteOutcome& outcome) {
    outcome = {};
    if (rules.ownNodes == OwnNode::WriteThrough) {
        if (const std::optional<int> fd = DescriptorNamed(path))
            return CheckDescriptor(*fd, path, outcome);
    }
    Resolution at;
    ErrorCode code = Resolve(path, rules.followsLastLink, at, outcome.refused);
    if (code == kSuccess)
        code = CheckArrived(path, rules, at, outcome);
    if (code != kSuccess || at.descriptor || outcome.kind == WriteOutcome::Kind::Stream)
        return code;
    // The names beside the given one are looked at in its folder; a link at it that leads there may lead to one.
    struct stat beside {};
    if (!at.nameFolder) {
        outcome.nameFolder = std::move(at.folder.held);
    } else if (::fstat(at.nameFolder.Get(), &beside) == 0) {
        if (AreOneInode(beside, at.folder.status))
            outcome.besideName = at.name;
        outcome.nameFolder = std::move(at.nameFolder);
    }
    return code;
}

ErrorCode CheckLockIn(const Descriptor& folder, const std::string& name, const std::string& shown,
                      const WriteRules& rules, WriteOutcome& outcome) {
    outcome = {};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return kInvalidParameter;
    struct stat node {};
    if (::fstatat(folder.Get(), name.c_str(), &node, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kFileNotFound : FromErrno(errno, shown);
    if (!IsUsersOwnFile(node, rules))
        return kSuccess;
    const ErrorCode code = CheckInPlace(folder.Get(), name, shown, rules, outcome);
    return code == kSharingViolation ? code : kSuccess;
}

std::optional<Reach> ReachOfWriteTarget(const std::string& path, WriteStart start) {
    if (const std::optional<int> fd = DescriptorNamed(path))
        return WasOpenAtStart(*fd) ? ReachOfDescriptor(*fd) : std::nullopt;
    Resolution at;
    std::optional<RefusedLink> refused;
    if (Resolve(path, true, at, refused) != kSuccess)
        return std::nullopt;
    if (at.descriptor)
        return WasOpenAtStart(*at.descriptor) ? ReachOfDescriptor(*at.descriptor) : std::nullopt;
    // Only a writer that begins after what the file holds appends; one that empties it first cuts what others wrote.
    const bool appends = start == WriteStart::Append;
    // A link that is not followed is replaced by a new file at its name.
    if (!at.node || S_ISLNK(at.node->status.st_mode)) {
        Reach reach;
        reach.appends = appends;
        reach.folder = {at.folder.status.st_dev, at.folder.status.st_ino};
        reach.name = at.name;
        return reach;
    }
    return ReachOf(at.node->status, appends);
}

std::optional<Reach> ReachOfDescriptor(int fd) {
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fstat(fd, &status) != 0)
        return std::nullopt;
    Reach reach = ReachOf(status, (flags & O_APPEND) != 0);
    reach.descriptor = fd;
    return reach;
}

std::optional<Reach> ReachOfReadFile(const std::string& path) {
    std::optional<Reach> reach;
    if (const std::optional<int> fd = DescriptorNamed(path)) {
        reach = ReachOfDescriptor(*fd);
    } else if (struct stat status{}; ::stat(path.c_str(), &status) == 0) {
        reach = ReachOf(status, false);
    }
    // What is read shares no place with a writer, even through one open file: a write there replaces what is read.
    if (reach) {
        reach->descriptor.reset();
        reach->appends = false;
    }
    return reach;
}

bool Meet(const Reach& first, const Reach& second) {
    if (first.node || second.node)
        return first.node == second.node && first.keeps;
    return first.folder == second.folder && first.name == second.name;
}

bool AreOneOpenFile(const Reach& first, const Reach& second) {
    return first.descriptor && second.descriptor && ShareOneOpenFile(*first.descriptor, *second.descriptor);
}

std::optional<FileId> RegularFileOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

}  // namespace platform
