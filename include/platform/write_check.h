#pragma once

#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/file_system.h"
#include "platform/write_target.h"

/// What a run knows of the files it will write before it writes any: what the writer's open would answer for a name,
/// where a name leads, and which file a descriptor or a name stands for, so that two outputs can be told apart by
/// what they are.
namespace platform {

/// What OpenWriteTarget would answer for `path` by `rules`, by the same walk and the same rules, as far as it is known
/// without writing anything, so that a run can refuse such a name before it does any work: a refused link, a
/// descriptor of another process or one that the caller did not pass, open for reading only or on a folder
/// (`outcome.refused` set, kAccessDenied), a folder on the way that is missing (kPathNotFound), a folder at the end of
/// the name (kFileExists, `found` set), the user's own file that the process may not open for writing (its mode, a
/// read-only file system), a folder where a new file would have to be made, or a node replaced, that the process may
/// not change by its rights for the effective user, another user's node in a sticky folder such as /tmp, which the
/// process may not remove (kAccessDenied), and, by WriteRules::holdsAlone, a file to write in place or to replace whose
/// lock is held with no holder that may let go first in sight (`locked` set, kSharingViolation). Creates, empties and
/// removes nothing: the user's own file is opened for writing, another's for reading, its lock tried without waiting,
/// and closed again; pipes and devices are not opened. `outcome.kind` is Stream where the name leads to a descriptor, a
/// pipe or a device, which takes every result of a run. What only the open finds (a full disk, a pipe without a reader,
/// a folder removed meanwhile, a holder of the lock that is waited for) is left to it. Where the name leads to
/// neither, `outcome.nameFolder` holds the folder that its last name stands in, for the names beside it, and
/// `outcome.besideName` tells where a link at the name leads to another name there.
ErrorCode CheckWriteTarget(const std::string& path, const WriteRules& rules, WriteOutcome& outcome);

/// What OpenWriteTargetIn would answer for `name`, a single name, in `folder` (WriteOutcome::nameFolder) by `rules`
/// for the lock alone: kSharingViolation with `locked` where a file to write in place or to replace stands there whose
/// lock is held with no holder that may let go first in sight, kFileNotFound where nothing stands at the name, the
/// error of the look where the name cannot be looked at, else kSuccess. A link at the name is not followed, as a
/// numbered name's is not. For a name that the run may reach later, such as a numbered result, which is refused now
/// only when its wait would never end. The folders on the way are not walked again: a look at the name, and for a
/// file its open, the try of its lock and its close, so that many names cost the same in any folder. `shown` is the
/// name as the user would give it, for messages.
ErrorCode CheckLockIn(const Descriptor& folder, const std::string& name, const std::string& shown,
                      const WriteRules& rules, WriteOutcome& outcome);

/// What an output of a run reaches, found without opening or creating anything, so that two outputs are told apart
/// by what they are and not by how they are spelled.
struct Reach {
    /// The node at the end of the name, or the file that the descriptor is open on; none where a new file would be
    /// made.
    std::optional<FileId> node;
    /// The node keeps what is written for a second writer to mix into: a regular file or a pipe. A device (a
    /// terminal, /dev/null) is written by anyone without harm, and a socket is a conversation, which a script read
    /// from standard input may be too.
    bool keeps = false;
    /// Every write lands at the end of what the node holds, whoever else writes it: the open file has O_APPEND (`>>`),
    /// the writer's own open would give it, or the node is a pipe. A writer that does not append writes at its own
    /// place, over whatever another wrote there.
    bool appends = false;
    /// The process's descriptor that it is written through, where it is one: two of them that are one open file
    /// (AreOneOpenFile) write at one place in turn. None for a name that the writer opens itself, and for a file that
    /// is read.
    std::optional<int> descriptor;
    /// Where a new file would be made, when there is no node.
    FileId folder;
    std::string name;
};

/// What OpenWriteTarget would write at for `path`, following links as it does, by a writer that begins as `start`
/// does; none when the walk stops before the end of the name or at a descriptor that the caller did not pass, which
/// the open refuses.
std::optional<Reach> ReachOfWriteTarget(const std::string& path, WriteStart start);

/// What the process's descriptor `fd` is open on; none when it is not open.
std::optional<Reach> ReachOfDescriptor(int fd);

/// What a reader of `path` reads, following every link; none when nothing is there.
std::optional<Reach> ReachOfReadFile(const std::string& path);

/// True when what one of them writes lands among what the other holds or writes: one node that keeps what is
/// written, or one new name in one folder. Whether they then write over each other is the caller's to judge, by
/// AreOneOpenFile and Reach::appends.
bool Meet(const Reach& first, const Reach& second);

/// Whether two outputs are one open file, or where that cannot be known.
enum class OpenFiles { One, Two, Unknown };

/// One where both are written through descriptors that share one open file, as a duplicate (`2>&1`) does, and so one
/// place in it: neither writes over the other. A name that the writer opens itself is an open file of its own. The
/// kernel is asked (kcmp); where it will not answer, as under a container's seccomp filter, the file status flags
/// tell, which belong to the open file: for a regular file or a pipe that no process takes SIGIO from, a flag that
/// changes nothing there is raised on one for a moment and looked for on the other. Unknown where neither tells: a
/// terminal, a device or a socket, or flags that other processes keep changing. Touches the flags of an open file
/// that other processes may share, for a few microseconds.
OpenFiles CompareOpenFiles(const Reach& first, const Reach& second);

/// True only where CompareOpenFiles tells One.
bool AreOneOpenFile(const Reach& first, const Reach& second);

/// The regular file that the descriptor `fd` of the process is open on, so that a name can be held against it; none
/// for anything else. A regular file is one that other runs may append to meanwhile (`>> cron.log`), unlike a terminal,
/// a pipe or a device.
std::optional<FileId> RegularFileOf(int fd);

/// The regular file or pipe that the descriptor `fd` of the process is open on, which keeps what is written for a
/// reader, so that a name that leads to it can be held against it; none for a terminal, a device or a socket.
std::optional<FileId> KeepingNodeOf(int fd);

}  // namespace platform
