#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crash.h"
#include "platform/descriptor.h"
#include "platform/file.h"
#include "platform/file_system.h"

/// Writing at a name that the user gave: a result, a log, a trace. The name may lead through folders and links that
/// others laid out, in folders that others may write, so it is resolved one name at a time from held folders, and
/// a link is followed only when the owner rule trusts it: it is the user's or root's and, in a folder that group or
/// others may write or that another user owns, the user's or the folder owner's, with no second name. Nothing that
/// someone swaps in between the look and the open is reached: every step opens the name it looked at. What the walk
/// reaches decides, not how the name is spelled: a link to one of the process's own descriptors, by whatever path,
/// stands for that descriptor.
namespace platform {

/// How the file begins, whoever made it. A log is always written at its end (O_APPEND), so that runs that share it add
/// to each other's lines instead of writing over them; a result is written from its start.
enum class WriteStart {
    Truncate,        ///< Emptied, then written from the start: a result.
    Append,          ///< Written after what it holds: a log.
    EmptyThenAppend  ///< Emptied, then written at its end: a log that begins anew, which other runs may write too.
};

/// What becomes of a pipe or a device at the end of the name that the owner rule trusts.
enum class OwnNode {
    /// Written as it stands, and so is a descriptor of the process that the name leads to, by whatever spelling.
    WriteThrough,
    Replace,  ///< Removed like another user's node, and a new file made; a descriptor of the process is refused.
};

/// A live process that holds a flock on a file through one of its descriptors, whichever process took the lock.
struct LockHolder {
    int32_t pid = 0;
    std::string command;  ///< The name of its program, as /proc gives it; empty once it has ended.
};

/// What holds the exclusive flock of a file that an open by WriteRules::holdsAlone would write, when another
/// description holds it.
struct HeldLock {
    /// A live process that may let go of it first holds it: one outside this process and those that started it,
    /// which the process can see. Else it is held for the run, by itself or a process that started it, which lets go
    /// only after the run ends, or by a process that /proc hides from the run: a wait could last for ever.
    bool byOther = false;
    /// A process that holds it, where one can be seen: outside the run with `byOther`, else within it.
    std::optional<LockHolder> holder;
};

struct WriteRules {
    WriteStart start = WriteStart::Truncate;
    /// A link of the user's at the last name is followed; else it is replaced like anything that is not a file.
    bool followsLastLink = true;
    OwnNode ownNodes = OwnNode::WriteThrough;
    /// For a file that may hold secrets: a new one is owner-only; one that group or others may read or write is not
    /// written in place, but replaced as another user's would be (left as it stands with `keepsWhatStands`), judged
    /// again on the descriptor once open; and a descriptor of the process that the name leads to is not written
    /// through where it is open on such a regular file.
    bool ownerOnly = false;
    /// For a log: nothing that stands at the name is removed or replaced. Another user's regular file with one name is
    /// appended to where it stands, its owner and mode kept: it is opened without following a link and then checked on
    /// the descriptor to be a regular file with one name. Not in a folder that group or others may write, unless the
    /// folder is the file owner's (FoundNode::layable), as anyone could have laid it out there to be handed the lines;
    /// and not with `ownerOnly`, as another user could read the secrets. Anything else that the rules above do not
    /// write (a file with more names, another user's link, pipe, device or socket) is kAccessDenied with
    /// WriteOutcome::found telling what it is, and is left as it stands.
    bool keepsWhatStands = false;
    /// For a result: a regular file opened at the name is held with an exclusive flock until its last descriptor
    /// closes, and emptied only once held, so that two writers by these rules never mix one file. A regular file that
    /// the open would replace is judged by its lock too, as `flock -o r.xml runuser ...` makes root's file for the
    /// run. The open never waits: where another description holds the lock, nothing is emptied or replaced and it is
    /// kSharingViolation with WriteOutcome::locked telling whether a holder that may let go can be seen, so that the
    /// caller decides how long to try again. Pipes, devices and descriptors of the process are not locked, nor is a
    /// file where the file system has no locks. A reader or a writer that takes no lock is not kept out.
    bool holdsAlone = false;
    /// The caller registers the file as unfinished (UnfinishedFile): when the open makes it, the ending signals are
    /// held back from before it is made until WriteOutcome::held goes.
    bool registered = false;
    /// What a file that the open makes begins with, such as a byte order mark. It appears at its name with them in
    /// it, so that no other process that opens it meanwhile writes before them, or writes them too. Not kept: the
    /// caller's bytes must outlive the call.
    std::string_view firstBytes = {};
    /// Files that the open must leave as they are, such as the run's log: where the name leads to one of them, as the
    /// node at its end or as the file that a descriptor of the process is open on, nothing is opened or emptied, and
    /// the open is kAccessDenied with WriteOutcome::keptApart telling which. Held against what the walk found at the
    /// name, so it costs no call but for a descriptor. Not kept: the caller's files must outlive the call.
    std::span<const FileId> keptApart = {};
    /// A descriptor of the process that the caller has judged fit to write whatever else shares its file, such as
    /// standard output's own open file for a result that its check found there: `keptApart` is not held against it.
    std::optional<int> judgedDescriptor = std::nullopt;
};

/// The kind of a node that stands at a name.
enum class NodeKind { File, Link, NamedPipe, Device, Socket, Folder };

/// "file", "link", "named pipe", "device", "socket" or "folder", for messages.
const char* NameOf(NodeKind kind);

/// What stood at the end of the name and was not written to.
struct FoundNode {
    NodeKind what;
    uint32_t owner;
    uint32_t permissions;
    uint32_t links;
    std::string path;  ///< The name as resolved, for messages.
    /// Another user's file left as it stands in a folder that others than its owner may write, where anyone could
    /// have laid it out to be handed the lines (WriteRules::keepsWhatStands).
    bool layable = false;
};

/// A link met where it would have to be followed, and not followed.
struct RefusedLink {
    enum class Why {
        Untrusted,      ///< The owner rule does not trust it.
        OthersProcess,  ///< A descriptor of another process, in its folder of them under /proc.
        NotPassedToUs,  ///< A descriptor of the process that was not open when it started: its own, not the caller's.
        ReadOnly,       ///< A descriptor that the caller passed, open for reading only.
        Folder,         ///< A descriptor that the caller passed, open on a folder.
    };

    std::string path;  ///< As resolved; for a descriptor where the name ended, the name as given.
    uint32_t owner;
    Why why = Why::Untrusted;
    int descriptor = -1;  ///< For NotPassedToUs, ReadOnly and Folder.
};

/// What an open led to. It holds the folder of the file, so that the file can be removed by its name there later
/// without resolving the name again: OpenWriteTargetIn only for a file that it made, the one kind that is removed so.
struct WriteOutcome {
    enum class Kind {
        Created,      ///< A new file, where nothing stood or in place of what `found` tells.
        Rewritten,    ///< A regular file with one name, at the name itself: mode, owner and ACL stay. The user's
                      ///< own, or another user's by WriteRules::keepsWhatStands.
        ThroughLink,  ///< A regular file of the user's reached through links of theirs, made when it was missing.
        Stream,       ///< A pipe, a device or a descriptor of the process, written as it stands.
    };

    Kind kind = Kind::Created;
    /// The open made the file: always for Created, and for ThroughLink when nothing stood where the links lead.
    bool made = false;
    /// By WriteRules::registered, from before the file was made: the caller releases it once the file is
    /// registered, so that no signal ends the process in between.
    EndingSignalsHeld held;
    Descriptor folder;
    std::string name;
    FileId id;
    std::optional<FoundNode> found;
    std::optional<RefusedLink> refused;
    /// Which of WriteRules::keptApart the name led to.
    std::optional<size_t> keptApart;
    /// The descriptor of the process that the name led to, written through or refused: it has no folder of its own.
    std::optional<int> descriptor;
    /// The trusted link at the name, which was followed, when what it leads to could not be written.
    std::optional<FoundNode> behindLink;
    /// By WriteRules::holdsAlone, with kSharingViolation: another description holds the file's lock, and nothing was
    /// emptied or replaced.
    std::optional<HeldLock> locked;
    /// The folder that the last name as given stands in, held for names beside it (OpenWriteTargetIn). Set with
    /// `folder` by OpenWriteTarget; it differs from that one when a link at the name was followed. Also set by
    /// CheckWriteTarget, for the checks of names beside it (CheckLockIn).
    Descriptor nameFolder;
    /// By CheckWriteTarget: where a link at the name leads to another name in `nameFolder`, by whatever way (as
    /// "r.xml" -> "r-1.xml", or "r.xml" -> "d/r-1.xml" with "d" -> "."), that name, which the writer would write for
    /// the given one.
    std::optional<std::string> besideName;
};

/// Opens `path` to write by `rules`. A refused link is kAccessDenied with `refused` set. A name that ends in '/'
/// names a folder: it is never created, and one that leads to anything else is kNotADirectory, or kPathNotFound when
/// nothing stands there. Where the name leads
/// to one of the process's own descriptors (DescriptorNamed, or a link in its folder of them under /proc, reached
/// by any spelling or link), that descriptor is written through a duplicate, neither reopened nor truncated, when
/// it was open when the process started (NoteStartingDescriptors); a descriptor of another process is refused. Else,
/// at the end of the name: nothing is created new (0644, or 0600 when owner-only); the user's own regular file with
/// one name is opened in place (for root, root's), checked to be the file that was looked at, and emptied or
/// appended to; a pipe or a device is handled by `ownNodes` when trusted; a folder is kFileExists; anything else is
/// removed and a new file created exclusively without following a link, so that whatever takes the name in between
/// makes the open fail (kFileExists). Never waits: a pipe without a reader is kBrokenPipe. `found` tells what stood
/// there when it was not written to, replaced or not. A file that another process makes where nothing stood, between
/// the look and the create, is the one opened.
ErrorCode OpenWriteTarget(const std::string& path, const WriteRules& rules, File& file, WriteOutcome& outcome);

/// Opens `name`, a single name, in `folder`, held from an earlier OpenWriteTarget (WriteOutcome::nameFolder), as
/// OpenWriteTarget opens the last name of a path: the folders on the way are not walked again, so that the cost does
/// not grow with their depth or links, and nothing swapped in on the way since then is reached. `shown` is the name
/// as the user would give it, for messages.
ErrorCode OpenWriteTargetIn(const Descriptor& folder, const std::string& name, const std::string& shown,
                            const WriteRules& rules, File& file, WriteOutcome& outcome);

/// When `path` is one of the names that stand for the process's own descriptors whatever the file system holds
/// (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, spelled so), that descriptor.
std::optional<int> DescriptorNamed(const std::string& path);

/// Notes which descriptors the process was started with, so that a name that leads to one of its descriptors is
/// written through only when the caller passed it, and never one that the program opened itself: a standard stream
/// that it filled with /dev/null, its database socket, its log. Call it first in main, before anything opens a file;
/// until then no descriptor counts as passed. Not thread-safe.
void NoteStartingDescriptors();

/// Opens a new owner-only file beside the name that `path` gave, with a random part: "t.log" gives "t-Ab3xYz.log",
/// in the folder where the name itself stands, whatever the name led to. `newPath` is its name.
ErrorCode CreateBeside(const std::string& path, WriteStart start, File& file, std::string& newPath);

}  // namespace platform
