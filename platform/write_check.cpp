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

/// What the kernel answers when asked whether two descriptors of the process share one open file; none where it will
/// not compare them: a seccomp filter such as a container's default one, which refuses kcmp without CAP_SYS_PTRACE,
/// or a kernel built without it.
std::optional<bool> CompareByKernel(int first, int second) {
    const pid_t self = ::getpid();
    const long order = ::syscall(SYS_kcmp, self, self, KCMP_FILE, first, second);
    return order < 0 ? std::nullopt : std::optional<bool>(order == 0);
}

/// The status flag that may be flipped on an open file for a moment to see whether a second descriptor follows it,
/// where the flip changes nothing for any process that shares that open file: O_NONBLOCK on a regular file, where
/// reads and writes never block anyway, and O_ASYNC on a pipe while no process is named to take its SIGIO, so that no
/// signal is sent. None for anything else: O_NONBLOCK on a pipe, a terminal or a device makes the reads and writes of
/// every process that shares it fail with EAGAIN (a shell that reads its terminal would end), and O_ASYNC on a
/// terminal names an owner to signal. O_APPEND is never touched: it decides where others' writes land.
std::optional<int> HarmlessFlag(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    if (S_ISREG(status.st_mode))
        return O_NONBLOCK;
    f_owner_ex owner{};
    if (S_ISFIFO(status.st_mode) && ::fcntl(fd, F_GETOWN_EX, &owner) == 0 && owner.pid == 0)
        return O_ASYNC;
    return std::nullopt;
}

/// What one look by the status flags found: Unknown where another process changed them meanwhile.
OpenFiles LookByFlags(int first, int second, int flag) {
    const int before = ::fcntl(first, F_GETFL);
    const int other = ::fcntl(second, F_GETFL);
    if (before < 0 || other < 0)
        return OpenFiles::Unknown;
    // Flags that differ and stay so are two open files; one whose flag is up is in another's look, or was set so.
    if (before != other) {
        const bool stayed = ::fcntl(first, F_GETFL) == before && ::fcntl(second, F_GETFL) == other;
        return stayed ? OpenFiles::Two : OpenFiles::Unknown;
    }
    if ((before & flag) != 0 || ::fcntl(first, F_SETFL, before | flag) != 0)
        return OpenFiles::Unknown;
    const int followed = ::fcntl(second, F_GETFL);
    const int raised = ::fcntl(first, F_GETFL);
    // Put back from what is there now, so that a change that another process made meanwhile stays.
    const bool restored = ::fcntl(first, F_SETFL, (raised >= 0 ? raised : before) & ~flag) == 0 && raised >= 0;
    const int after = ::fcntl(second, F_GETFL);
    if (!restored || raised != (before | flag) || ::fcntl(first, F_GETFL) != before)
        return OpenFiles::Unknown;
    if (followed == (before | flag) && after == before)
        return OpenFiles::One;
    return followed == before && after == before ? OpenFiles::Two : OpenFiles::Unknown;
}

/// Whether two descriptors share one open file, told by the file status flags, which belong to the open file and
/// not to the descriptor: where they differ there are two; else a harmless flag (HarmlessFlag) is raised on `first`
/// and put back, and they are one only when `second` followed both steps. Another process that shares the open file
/// may look the same way at once (another run started from the same shell line): a flag is raised only where it is
/// down and always put back, so it is never left up, and a look that saw a change not its own is repeated after a
/// pause longer than a look. So a race makes a look Unknown or, in a window of microseconds, one open file look like
/// two, which refuses the run: two look like one only if another process raised and lowered the same flag on the
/// other open file in step with this one. F_SETFL sets every status flag at once, so a change of another flag made
/// by another process in the few microseconds between a read and a set would be undone; no call sets one flag alone.
OpenFiles CompareByFlags(int first, int second) {
    constexpr int kLooks = 3;
    const std::optional<int> flag = HarmlessFlag(first);
    if (!flag)
        return OpenFiles::Unknown;
    for (int look = 0; look < kLooks; ++look) {
        if (look > 0)
            ::usleep(1000);
        if (const OpenFiles found = LookByFlags(first, second, *flag); found != OpenFiles::Unknown)
            return found;
    }
    return OpenFiles::Unknown;
}

OpenFiles CompareDescriptors(int first, int second) {
    if (first == second)
        return OpenFiles::One;
    if (const std::optional<bool> one = CompareByKernel(first, second))
        return *one ? OpenFiles::One : OpenFiles::Two;
    return CompareByFlags(first, second);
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

/// A lock that no wait would get: held, and no holder that may let go first can be seen.
ErrorCode RefuseLockForEver(std::optional<HeldLock>&& locked, WriteOutcome& outcome) {
    if (!locked || locked->byOther)
        return kSuccess;
    outcome.locked = std::move(locked);
    return kSharingViolation;
}

/// What Replace would meet: a folder that the process may not change, or the sticky rule of a folder such as /tmp
/// (MayReplaceIn), which comes before any lock of the node. By `rules.holdsAlone`, a lock on the file that no wait
/// would get.
ErrorCode CheckReplaceable(const Resolution& at, const WriteRules& rules, WriteOutcome& outcome) {
    if (const ErrorCode code = CheckCreatable(at))
        return code;
    if (!MayReplaceIn(at.node->status, at.folder.status))
        return FromErrno(EPERM, at.shown);
    Descriptor replaced;
    return RefuseLockForEver(LockOfReplaced(at.folder.held.Get(), at.name, at.node->status, rules, replaced), outcome);
}

/// What OpenInPlace and the lock that follows would meet at the user's own file: it is opened for writing as the
/// writer opens it, neither emptied nor written, so that its mode, a read-only file system or a running program
/// refuse it now. As root, a file without write rights is written, as the writer writes it. By `rules.holdsAlone` its
/// lock is tried as the open tries it, and one that no wait would get refuses it; the lock goes with the descriptor.
ErrorCode CheckInPlace(int folder, const std::string& name, const std::string& shown, const WriteRules& rules,
                       WriteOutcome& outcome) {
    const Descriptor opened = OpenAt(folder, name, kInPlaceFlags);
    if (!opened)
        return FromErrno(errno, shown);
    return rules.holdsAlone ? RefuseLockForEver(TryLockAlone(opened.Get()), outcome) : kSuccess;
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
    return CheckReplaceable(at, rules, outcome);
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
    if (!IsUsersOwnFile(node, rules)) {
        Descriptor replaced;
        return RefuseLockForEver(LockOfReplaced(folder.Get(), name, node, rules, replaced), outcome);
    }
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

OpenFiles CompareOpenFiles(const Reach& first, const Reach& second) {
    if (!first.descriptor || !second.descriptor)
        return OpenFiles::Two;
    return CompareDescriptors(*first.descriptor, *second.descriptor);
}

bool AreOneOpenFile(const Reach& first, const Reach& second) {
    return CompareOpenFiles(first, second) == OpenFiles::One;
}

std::optional<FileId> RegularFileOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

std::optional<FileId> KeepingNodeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !ReachOf(status, false).keeps)
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

}  // namespace platform
