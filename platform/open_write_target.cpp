#include "platform/write_target.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <deque>
#include <string_view>

#include "platform/file_calls.h"
#include "platform/lock_holder.h"
#include "platform/write_walk.h"

namespace platform {
namespace {

/// As many as the kernel follows in one name.
constexpr int kLinkLimit = 40;

constexpr unsigned kOwnerOnlyMode = S_IRUSR | S_IWUSR;

/// How often an open walks the name again when the file that it locked lost the name meanwhile.
constexpr int kWalksAfterAMove = 100;

/// How often the walk is made again when another process made the file between the look and the create.
constexpr int kCreateRaces = 3;

/// What one open carries across the walks that a file losing its name makes it start again.
struct Attempt {
    /// The locked file no longer has the name: the walk starts again.
    bool nameMoved = false;
    /// Another process made the file between the look that found nothing at the name and the create: the walk starts
    /// again, and opens that file as found.
    bool madeMeanwhile = false;
    /// Another description holds the file's lock.
    std::optional<HeldLock> locked;
};

/// A name that ends in '/' names a folder: it ends with ".", so that nothing but a folder can stand at its end.
void AppendNames(std::string_view path, std::deque<std::string>& names, bool atFront) {
    std::deque<std::string> found;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            found.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (!found.empty() && path.ends_with('/'))
        found.emplace_back(".");
    names.insert(atFront ? names.begin() : names.end(), found.begin(), found.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.ends_with('/') ? folder + name : folder + '/' + name;
}

/// Never a standard stream's number, which the program keeps for its messages.
Descriptor Duplicate(int fd) {
    return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

std::optional<int> DescriptorNumber(std::string_view number) {
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size() || number.empty() || fd < 0)
        return std::nullopt;
    return fd;
}

/// 0, or the errno of the failure.
int Hold(int folder, const std::string& name, Node& node) {
    node.held = OpenAt(folder, name, O_PATH | O_NOFOLLOW);
    return node.held && ::fstat(node.held.Get(), &node.status) == 0 ? 0 : errno;
}

/// What the link itself holds, so that a link swapped in after the look at its owner is never followed.
ErrorCode ReadLinkTarget(const Descriptor& link, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link.Get(), "", text.data(), text.size());
    if (size < 0)
        return LastError();
    if (static_cast<size_t>(size) == text.size())
        return kNameTooLong;
    text.resize(static_cast<size_t>(size));
    target = std::move(text);
    return target.empty() ? kFileNotFound : kSuccess;
}

/// The walk ends at `name` in the held folder, with what stands there, if anything.
ErrorCode Arrive(Resolution& at, const std::string& name, std::optional<Node> node) {
    at.name = name;
    if (name != ".")
        at.shown = Joined(at.shown, name);
    at.node = std::move(node);
    return kSuccess;
}

/// Puts the names of the link's target before those still to walk; an absolute one starts again at the root.
ErrorCode Follow(const Node& link, Resolution& at, std::deque<std::string>& names) {
    std::string target;
    if (const ErrorCode code = ReadLinkTarget(link.held, target))
        return code;
    if (target.starts_with('/')) {
        at.shown = "/";
        if (const int error = Hold(AT_FDCWD, "/", at.folder))
            return FromErrno(error);
    }
    AppendNames(target, names, true);
    if (names.empty())
        names.emplace_back(".");
    return kSuccess;
}

/// A link to a file that a process holds open: in /proc, with a mode that keeps group and others out, which no link
/// that a user makes has. Its text is no name to walk: a pipe's reads "pipe:[4711]", a removed file's "(deleted)".
bool IsOpenFileLink(const Node& link, const Node& folder) {
    struct statfs facts {};
    return (link.status.st_mode & (S_IRWXG | S_IRWXO)) == 0 && ::fstatfs(folder.held.Get(), &facts) == 0 &&
           facts.f_type == PROC_SUPER_MAGIC;
}

/// The descriptor that `name` stands for when `folder` is the process's own folder of them, by whatever way the walk
/// came there: /proc/self/fd is /proc/<pid>/fd, and /proc/thread-self/fd that of the walking thread.
std::optional<int> OwnDescriptorAt(const Node& folder, const std::string& name) {
    const std::optional<int> fd = DescriptorNumber(name);
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat status {};
        if (fd && ::stat(own, &status) == 0 && AreOneInode(status, folder.status))
            return fd;
    }
    return std::nullopt;
}

/// The walk reached `name`, the process's own descriptor `fd`, which stands for the file it has open, if any: at the
/// end of the name, that descriptor is where the walk ends; before other names, a folder that it was started with is
/// walked on in, and anything else is kPathNotFound, as a file before a name is.
ErrorCode ReachDescriptor(Resolution& at, const std::string& name, int fd, bool last,
                          std::optional<RefusedLink>& refused) {
    const std::string shown = Joined(at.shown, name);
    if (last) {
        at.descriptor = fd;
        at.shown = shown;
        return kSuccess;
    }
    if (!WasOpenAtStart(fd)) {
        refused = NotPassed(shown, fd);
        return kAccessDenied;
    }
    Node folder;
    if (Hold(fd, ".", folder) != 0 || !S_ISDIR(folder.status.st_mode))
        return kPathNotFound;
    at.shown = shown;
    at.folder = std::move(folder);
    return kSuccess;
}

/// The walk met a link to an open file: one of the process's own descriptors is reached, another process's refused.
ErrorCode ReachOpenFile(Resolution& at, const std::string& name, const Node& link, bool last,
                        std::optional<RefusedLink>& refused) {
    if (const std::optional<int> fd = OwnDescriptorAt(at.folder, name))
        return ReachDescriptor(at, name, *fd, last, refused);
    refused = RefusedLink{
        .path = Joined(at.shown, name), .owner = link.status.st_uid, .why = RefusedLink::Why::OthersProcess};
    return kAccessDenied;
}

NodeKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return NodeKind::File;
    if (S_ISLNK(mode))
        return NodeKind::Link;
    if (S_ISFIFO(mode))
        return NodeKind::NamedPipe;
    if (S_ISDIR(mode))
        return NodeKind::Folder;
    return S_ISSOCK(mode) ? NodeKind::Socket : NodeKind::Device;
}

FoundNode Describe(const struct stat& status, const std::string& path) {
    return {.what = KindOf(status.st_mode),
            .owner = status.st_uid,
            .permissions = static_cast<uint32_t>(status.st_mode & ALLPERMS),
            .links = static_cast<uint32_t>(status.st_nlink),
            .path = path};
}

/// Walks `names` from the held folder `at.folder`. A link in a folder of the path, or one met after a link at the last
/// name was followed, is followed only when trusted, else `refused` is set. A link at the last name as given that is
/// not trusted, or with `followsLastLink` false, is where the walk ends.
ErrorCode Walk(std::deque<std::string> names, bool followsLastLink, Resolution& at,
               std::optional<RefusedLink>& refused) {
    for (int links = 0; !names.empty();) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        // What the kernel answers for a name that ends in '/' and is no folder.
        const ErrorCode notAFolder = names.size() == 1 && names.front() == "." ? kNotADirectory : kPathNotFound;
        Node node;
        if (const int error = Hold(at.folder.held.Get(), name, node)) {
            // A descriptor that the process does not have is one that it was not started with.
            const std::optional<int> missing = error == ENOENT ? OwnDescriptorAt(at.folder, name) : std::nullopt;
            if (missing)
                return ReachDescriptor(at, name, *missing, last, refused);
            if (last && error == ENOENT)
                return Arrive(at, name, std::nullopt);
            return error == ENOTDIR || error == ENOENT ? kPathNotFound : FromErrno(error);
        }
        if (!S_ISLNK(node.status.st_mode)) {
            if (last)
                return Arrive(at, name, std::move(node));
            if (!S_ISDIR(node.status.st_mode))
                return notAFolder;
            at.shown = Joined(at.shown, name);
            at.folder = std::move(node);
            continue;
        }
        if (IsOpenFileLink(node, at.folder)) {
            if (const ErrorCode code = ReachOpenFile(at, name, node, last, refused); code != kSuccess || last)
                return code == kPathNotFound ? notAFolder : code;
            continue;
        }
        const bool trusted = IsTrustedNode(node.status, at.folder.status);
        if (last && (!trusted || !followsLastLink) && !at.throughLink)
            return Arrive(at, name, std::move(node));
        if (!trusted) {
            refused = RefusedLink{.path = Joined(at.shown, name), .owner = node.status.st_uid};
            return kAccessDenied;
        }
        if (++links > kLinkLimit)
            return FromErrno(ELOOP);
        if (last && !at.throughLink) {
            at.lastLink = Describe(node.status, Joined(at.shown, name));
            // The names beside the given one belong where it stands, not where its link leads.
            at.nameFolder = Duplicate(at.folder.held.Get());
        }
        at.throughLink = at.throughLink || last;
        if (const ErrorCode code = Follow(node, at, names))
            return code;
    }
    return kSuccess;
}

}  // namespace

RefusedLink NotPassed(const std::string& path, int fd) {
    return {.path = path, .owner = ::geteuid(), .why = RefusedLink::Why::NotPassedToUs, .descriptor = fd};
}

ErrorCode Resolve(const std::string& path, bool followsLastLink, Resolution& at, std::optional<RefusedLink>& refused) {
    if (path.empty())
        return kPathNotFound;
    std::deque<std::string> names;
    AppendNames(path, names, false);
    if (names.empty())
        names.emplace_back(".");
    at.shown = path.starts_with('/') ? "/" : "";
    if (const int error = Hold(AT_FDCWD, path.starts_with('/') ? "/" : ".", at.folder))
        return FromErrno(error);
    return Walk(std::move(names), followsLastLink, at, refused);
}

FoundNode Describe(const Resolution& at) {
    return Describe(at.node->status, at.shown);
}

bool IsUsersOwnFile(const struct stat& node, const WriteRules& rules) {
    return S_ISREG(node.st_mode) && node.st_nlink == 1 && !(rules.ownerOnly && IsOpenToOthers(node)) &&
           node.st_uid == ::geteuid();
}

bool IsOpenToOthers(const struct stat& node) {
    return (node.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0;
}

bool IsWrittenThrough(const struct stat& node, const struct stat& folder, const WriteRules& rules) {
    const bool isNode = !S_ISREG(node.st_mode) && !S_ISLNK(node.st_mode) && !S_ISSOCK(node.st_mode);
    return isNode && IsTrustedNode(node, folder) && rules.ownNodes == OwnNode::WriteThrough;
}

std::optional<HeldLock> LockOfReplaced(int folder, const std::string& name, const struct stat& node,
                                       const WriteRules& rules, Descriptor& replaced) {
    if (!rules.holdsAlone || !S_ISREG(node.st_mode))
        return std::nullopt;
    replaced = OpenAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    if (!replaced || ::fstat(replaced.Get(), &status) != 0 || !AreOneInode(status, node))
        return std::nullopt;
    return TryLockAlone(replaced.Get());
}

namespace {

/// `status` is that of `opened`.
bool AreOneNode(const Descriptor& opened, const struct stat& node, struct stat& status) {
    return ::fstat(opened.Get(), &status) == 0 && AreOneInode(status, node);
}

/// A log is appended to whoever made it, so that no run writes over what another added since its last write.
int StartFlags(const WriteRules& rules) {
    return rules.start == WriteStart::Truncate ? 0 : O_APPEND;
}

/// Blocking again once open: only the open of a pipe waits for a reader. `flags` are the status flags that it was
/// opened with besides O_NONBLOCK, which F_SETFL sets as they are; it leaves the others alone.
ErrorCode MakeBlocking(const Descriptor& file, int flags) {
    return ResultOf(::fcntl(file.Get(), F_SETFL, flags));
}

/// `status` is that of `opened`.
void Adopt(Resolution& at, Descriptor&& opened, const struct stat& status, WriteOutcome::Kind kind, File& file,
           WriteOutcome& outcome) {
    outcome.kind = kind;
    outcome.id = {status.st_dev, status.st_ino};
    outcome.folder = std::move(at.folder.held);
    outcome.nameFolder = std::move(at.nameFolder);
    outcome.name = at.name;
    static_cast<Descriptor&>(file) = std::move(opened);
}

/// Takes the exclusive lock on `opened` without waiting. A file system without locks leaves the file unlocked: the
/// lock guards against another run of ours, and is no condition of writing. The ending signals held back while a new
/// file is made are let go where another holds it, as the caller may wait for that one, and a signal must not wait with
/// it.
ErrorCode LockAlone(const Descriptor& opened, Attempt& attempt, EndingSignalsHeld* held) {
    attempt.locked = TryLockAlone(opened.Get());
    if (!attempt.locked)
        return kSuccess;
    if (held)
        held->Release();
    return kSharingViolation;
}

/// Makes the regular file `opened`, just opened at the name, the run's to write. `status` is its own: taken by the
/// caller since the open of a file opened in place, and here for one that this open `made`.
/// By `rules.holdsAlone` it is locked first and the name must still lead to it: a holder that had it locked, even
/// one gone just before the lock, may have removed its new file when it was cut, or replaced it, and a lock on that
/// inode guards nothing, so the open starts again. A file that this open `made` had no such holder, and its name is
/// not looked at again. Then it is emptied unless `rules` say to append. A file opened in place is emptied whatever it
/// held: what it holds is known only once it is held, and a look then would cost a call, as the cut does. A file just
/// made is emptied when its status since the lock tells of bytes: another run may have written it between its
/// creation and the lock.
ErrorCode TakeFile(const Resolution& at, const WriteRules& rules, const Descriptor& opened, bool made, Attempt& attempt,
                   struct stat& status, EndingSignalsHeld* held = nullptr) {
    bool sized = true;
    if (rules.holdsAlone) {
        if (const ErrorCode code = LockAlone(opened, attempt, held))
            return code;
        sized = made;
        if (sized && ::fstat(opened.Get(), &status) != 0)
            return LastError();
        struct stat named {};
        attempt.nameMoved =
            !made && (::fstatat(at.folder.held.Get(), at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                      !AreOneInode(status, named));
        if (attempt.nameMoved)
            return kSuccess;
    }
    if (rules.start == WriteStart::Append || (sized && status.st_size == 0))
        return kSuccess;
    return ResultOf(::ftruncate(opened.Get(), 0));
}

/// A new file that appears at its name with `firstBytes` already in it: made without a name in the folder, written,
/// and linked in, which fails as an exclusive create does when the name was taken meanwhile. Where the file system
/// makes no file without a name, or /proc is not there to link it by, it is created and written at once.
Descriptor CreateBegun(const Resolution& at, int flags, unsigned mode, std::string_view firstBytes) {
    const int folder = at.folder.held.Get();
    if (Descriptor unnamed = OpenAt(folder, ".", O_WRONLY | O_TMPFILE | flags, mode)) {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.Get());
        if (unnamed.WriteAll(firstBytes.data(), firstBytes.size()) != kSuccess)
            return {};
        if (::linkat(AT_FDCWD, self.c_str(), folder, at.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return unnamed;
        if (errno == EEXIST)
            return {};
    }
    Descriptor opened = OpenAt(folder, at.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | flags, mode);
    if (opened && opened.WriteAll(firstBytes.data(), firstBytes.size()) != kSuccess)
        return {};
    return opened;
}

ErrorCode Create(Resolution& at, const WriteRules& rules, File& file, WriteOutcome& outcome, Attempt& attempt) {
    if (rules.registered)
        outcome.held = EndingSignalsHeld::Hold();
    const unsigned mode = rules.ownerOnly ? kOwnerOnlyMode : kNewFileMode;
    Descriptor opened =
        rules.firstBytes.empty()
            ? OpenAt(at.folder.held.Get(), at.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | StartFlags(rules), mode)
            : CreateBegun(at, StartFlags(rules), mode, rules.firstBytes);
    if (!opened)
        return FromErrno(errno, at.shown);
    // A new file that no other run writes needs no more than its identity.
    struct stat status {};
    if (const ErrorCode code = rules.holdsAlone ? TakeFile(at, rules, opened, true, attempt, status, &outcome.held)
                                                : ResultOf(::fstat(opened.Get(), &status));
        code != kSuccess || attempt.nameMoved)
        return code;
    Adopt(at, std::move(opened), status, at.throughLink ? WriteOutcome::Kind::ThroughLink : WriteOutcome::Kind::Created,
          file, outcome);
    outcome.made = true;
    return kSuccess;
}

/// Whatever stands there goes, a link as a link, at the held folder, but a node that the sticky rule of the folder
/// keeps (MayReplaceIn), which may have come since the check of the arguments; by `rules.holdsAlone`, a file whose
/// lock another holds stays.
ErrorCode Replace(Resolution& at, const WriteRules& rules, File& file, WriteOutcome& outcome, Attempt& attempt) {
    outcome.found = Describe(at);
    // Asked here too, as the kernel would let root remove it.
    if (!MayReplaceIn(at.node->status, at.folder.status))
        return FromErrno(EPERM, at.shown);
    // Held while the name goes, so that a run that waits for it finds the name moved once it has it.
    Descriptor replaced;
    attempt.locked = LockOfReplaced(at.folder.held.Get(), at.name, at.node->status, rules, replaced);
    if (attempt.locked)
        return kSharingViolation;
    if (::unlinkat(at.folder.held.Get(), at.name.c_str(), 0) != 0 && errno != ENOENT)
        return FromErrno(errno, at.shown);
    return Create(at, rules, file, outcome, attempt);
}

/// Opens the node that was looked at, by its name in the held folder, and only that node. `status` is that of
/// `opened`.
ErrorCode OpenInPlace(Resolution& at, int flags, Descriptor& opened, struct stat& status) {
    opened = OpenAt(at.folder.held.Get(), at.name, kInPlaceFlags | flags);
    if (!opened) {
        const int error = errno;
        return error == ENXIO && S_ISFIFO(at.node->status.st_mode) ? kBrokenPipe : FromErrno(error, at.shown);
    }
    if (!AreOneNode(opened, at.node->status, status))
        return kAccessDenied;
    return MakeBlocking(opened, flags);
}

/// Which of `rules.keptApart` the node is.
std::optional<size_t> KeptApartAs(const struct stat& node, const WriteRules& rules) {
    const auto kept = std::find(rules.keptApart.begin(), rules.keptApart.end(), FileId{node.st_dev, node.st_ino});
    if (kept == rules.keptApart.end())
        return std::nullopt;
    return static_cast<size_t>(kept - rules.keptApart.begin());
}

/// Writes through a duplicate of `fd`, which `path` led to, when the caller passed it and it is open on none of the
/// files kept apart, unless the caller judged it. By `rules.ownerOnly`, not into a regular file that group or others
/// may read or write either, judged on the descriptor itself, which the caller opened and no one can swap.
ErrorCode OpenDescriptor(int fd, const std::string& path, const WriteRules& rules, File& file, WriteOutcome& outcome) {
    outcome.descriptor = fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || !WasOpenAtStart(fd)) {
        outcome.refused = NotPassed(path, fd);
        return kAccessDenied;
    }
    if ((flags & O_ACCMODE) == O_RDONLY)
        return kAccessDenied;
    if (rules.ownerOnly || (!rules.keptApart.empty() && fd != rules.judgedDescriptor)) {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return LastError();
        outcome.keptApart = KeptApartAs(status, rules);
        if (outcome.keptApart)
            return kAccessDenied;
        if (rules.ownerOnly && S_ISREG(status.st_mode) && IsOpenToOthers(status)) {
            outcome.found = Describe(status, path);
            return kAccessDenied;
        }
    }
    Descriptor copy = Duplicate(fd);
    if (!copy)
        return LastError();
    outcome.kind = WriteOutcome::Kind::Stream;
    static_cast<Descriptor&>(file) = std::move(copy);
    return kSuccess;
}

/// Appends to another user's regular file with one name where it stands, by WriteRules::keepsWhatStands; anything else
/// is left as it is, and `found` tells what it was.
ErrorCode AppendInPlace(Resolution& at, const WriteRules& rules, File& file, WriteOutcome& outcome) {
    outcome.found = Describe(at);
    const auto isOneNamedFile = [](const struct stat& status) {
        return S_ISREG(status.st_mode) && status.st_nlink == 1;
    };
    if (rules.ownerOnly || !isOneNamedFile(at.node->status))
        return kAccessDenied;
    const struct stat& folder = at.folder.status;
    outcome.found->layable = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && folder.st_uid != at.node->status.st_uid;
    if (outcome.found->layable)
        return kAccessDenied;
    Descriptor opened;
    struct stat status {};
    if (const ErrorCode code = OpenInPlace(at, O_APPEND, opened, status))
        return code;
    // A second name may have been made since the look.
    if (!isOneNamedFile(status))
        return kAccessDenied;
    outcome.found.reset();
    Adopt(at, std::move(opened), status, WriteOutcome::Kind::Rewritten, file, outcome);
    return kSuccess;
}

/// Opens what the walk arrived at, as OpenWriteTarget tells. `path` is the name as given.
ErrorCode OpenArrived(const std::string& path, const WriteRules& rules, Resolution& at, File& file,
                      WriteOutcome& outcome, Attempt& attempt) {
    if (at.descriptor) {
        return rules.ownNodes == OwnNode::WriteThrough ? OpenDescriptor(*at.descriptor, path, rules, file, outcome)
                                                       : kAccessDenied;
    }
    if (!at.node)
        return Create(at, rules, file, outcome, attempt);
    const struct stat& node = at.node->status;
    outcome.keptApart = KeptApartAs(node, rules);
    if (outcome.keptApart)
        return kAccessDenied;
    if (S_ISDIR(node.st_mode)) {
        outcome.found = Describe(at);
        return kFileExists;
    }
    Descriptor opened;
    if (IsUsersOwnFile(node, rules)) {
        struct stat status {};
        ErrorCode code = OpenInPlace(at, StartFlags(rules), opened, status);
        // A file for secrets is judged again on the descriptor: a second name or a wider mode may have come since the
        // look, and the descriptor's file is the one that would be written.
        if (code == kSuccess && rules.ownerOnly && !IsUsersOwnFile(status, rules)) {
            outcome.found = Describe(status, at.shown);
            return kAccessDenied;
        }
        if (code == kSuccess)
            code = TakeFile(at, rules, opened, false, attempt, status);
        if (code == kSuccess && !attempt.nameMoved)
            Adopt(at, std::move(opened), status,
                  at.throughLink ? WriteOutcome::Kind::ThroughLink : WriteOutcome::Kind::Rewritten, file, outcome);
        return code;
    }
    if (IsWrittenThrough(node, at.folder.status, rules)) {
        struct stat status {};
        if (const ErrorCode code = OpenInPlace(at, 0, opened, status)) {
            outcome.found = Describe(at);
            return code;
        }
        Adopt(at, std::move(opened), status, WriteOutcome::Kind::Stream, file, outcome);
        return kSuccess;
    }
    if (rules.keepsWhatStands)
        return AppendInPlace(at, rules, file, outcome);
    return Replace(at, rules, file, outcome, attempt);
}

/// What stands at `name`, a single name in `folder`, by one look, where that is all that the open needs: a node that
/// is not a link is only judged, and opened again by its name, and where nothing stands a file is made. False where the
/// walk must hold the node, to follow a link or to find a descriptor of the process that a number names.
bool LookAtLastName(const Descriptor& folder, const std::string& name, std::optional<Node>& node) {
    struct stat status {};
    if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !DescriptorNumber(name);
    if (S_ISLNK(status.st_mode))
        return false;
    node = Node{.held = {}, .status = status};
    return true;
}

/// The caller's folder, lent to one open at a name in it without a copy, which with its close would cost two calls a
/// result, and taken back from wherever the open put it. Only a file that the open made keeps a copy of its own
/// (WriteOutcome::folder), by which it is removed should it be left unfinished. REQUIRES: nothing on the way gives the
/// resolution another folder, which only the walk does.
class LentFolder {
public:
    LentFolder(const Descriptor& folder, Resolution& at, WriteOutcome& outcome)
        : m_folder(folder.Get()), m_at(at), m_outcome(outcome) {
        m_at.folder.held = Descriptor(m_folder);
    }
    LentFolder(const LentFolder&) = delete;
    LentFolder& operator=(const LentFolder&) = delete;

    ~LentFolder() {
        if (m_at.folder.held.Get() == m_folder)
            static_cast<void>(m_at.folder.held.Release());
        if (m_outcome.folder.Get() != m_folder)
            return;
        static_cast<void>(m_outcome.folder.Release());
        if (m_outcome.made)
            m_outcome.folder = Duplicate(m_folder);
    }

private:
    int m_folder;
    Resolution& m_at;
    WriteOutcome& m_outcome;
};

/// Opens by `once`, one walk of the name, and walks again while the file that it locked lost the name meanwhile, or
/// another process made the file that it was to make.
template <class Once>
ErrorCode UntilHeldAtTheName(WriteOutcome& outcome, const Once& once) {
    Attempt attempt;
    for (int walks = 0, races = 0;;) {
        outcome = {};
        attempt.nameMoved = false;
        attempt.madeMeanwhile = false;
        const ErrorCode code = once(attempt);
        outcome.locked = std::move(attempt.locked);
        if (attempt.madeMeanwhile && races++ < kCreateRaces)
            continue;
        if (!attempt.nameMoved)
            return code;
        if (walks++ == kWalksAfterAMove)
            return kSharingViolation;
    }
}

}  // namespace

const char* NameOf(NodeKind kind) {
    // In the order of NodeKind.
    constexpr const char* kNames[] = {"file", "link", "named pipe", "device", "socket", "folder"};
    return kNames[static_cast<size_t>(kind)];
}

std::optional<int> DescriptorNamed(const std::string& path) {
    constexpr std::pair<std::string_view, int> kStandard[] = {
        {"/dev/stdin", STDIN_FILENO}, {"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}};
    for (const auto& [name, fd] : kStandard) {
        if (path == name)
            return fd;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.starts_with(prefix))
            return DescriptorNumber(std::string_view(path).substr(prefix.size()));
    }
    return std::nullopt;
}

ErrorCode OpenWriteTarget(const std::string& path, const WriteRules& rules, File& file, WriteOutcome& outcome) {
    return UntilHeldAtTheName(outcome, [&](Attempt& attempt) {
        if (rules.ownNodes == OwnNode::WriteThrough) {
            if (const std::optional<int> fd = DescriptorNamed(path))
                return OpenDescriptor(*fd, path, rules, file, outcome);
        }
        Resolution at;
        ErrorCode code = Resolve(path, rules.followsLastLink, at, outcome.refused);
        if (code == kSuccess)
            code = OpenArrived(path, rules, at, file, outcome, attempt);
        attempt.madeMeanwhile = code == kFileExists && !at.node && !at.descriptor;
        if (code != kSuccess && !outcome.refused)
            outcome.behindLink = std::move(at.lastLink);
        if (code == kSuccess && outcome.folder && !outcome.nameFolder)
            outcome.nameFolder = Duplicate(outcome.folder.Get());
        return code;
    });
}

ErrorCode OpenWriteTargetIn(const Descriptor& folder, const std::string& name, const std::string& shown,
                            const WriteRules& rules, File& file, WriteOutcome& outcome) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        outcome = {};
        return kInvalidParameter;
    }
    return UntilHeldAtTheName(outcome, [&](Attempt& attempt) {
        Resolution at;
        if (::fstat(folder.Get(), &at.folder.status) != 0)
            return LastError();
        at.shown = shown.ends_with(name) ? shown.substr(0, shown.size() - name.size()) : shown;
        std::optional<Node> node;
        ErrorCode code = kSuccess;
        std::optional<LentFolder> lent;
        if (LookAtLastName(folder, name, node)) {
            lent.emplace(folder, at, outcome);
            code = Arrive(at, name, std::move(node));
        } else {
            at.folder.held = Duplicate(folder.Get());
            code = at.folder.held ? Walk({name}, rules.followsLastLink, at, outcome.refused) : LastError();
        }
        if (code == kSuccess)
            code = OpenArrived(shown, rules, at, file, outcome, attempt);
        attempt.madeMeanwhile = code == kFileExists && !at.node && !at.descriptor;
        if (code != kSuccess && !outcome.refused)
            outcome.behindLink = std::move(at.lastLink);
        return code;
    });
}

ErrorCode CreateBeside(const std::string& path, WriteStart start, File& file, std::string& newPath) {
    const size_t slash = path.rfind('/');
    const size_t point = path.rfind('.');
    const bool hasExtension = point != std::string::npos && (slash == std::string::npos || point > slash + 1);
    const std::string extension = hasExtension ? path.substr(point) : std::string();
    const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Resolution folder;
    std::optional<RefusedLink> refused;
    // The folder is held, so that the new name is made where the given one stands.
    if (const ErrorCode code = Resolve(folderPath, true, folder, refused))
        return code;
    if (!folder.node || !S_ISDIR(folder.node->status.st_mode))
        return kPathNotFound;
    const std::string stem = path.substr(slash + 1, path.size() - slash - 1 - extension.size());
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t bytes[6] = {};
        if (::getentropy(bytes, sizeof bytes) != 0)
            return LastError();
        std::string name = stem + '-';
        for (const uint8_t byte : bytes)
            name += kLetters[byte % kLetters.size()];
        name += extension;
        Descriptor opened =
            OpenAt(folder.node->held.Get(), name,
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | StartFlags({.start = start}), kOwnerOnlyMode);
        if (!opened && errno == EEXIST)
            continue;
        if (!opened)
            return FromErrno(errno, path);
        static_cast<Descriptor&>(file) = std::move(opened);
        newPath = path.substr(0, slash + 1) + name;
        return kSuccess;
    }
    return kFileExists;
}

}  // namespace platform
