#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/write_target.h"

namespace platform {

/// Opens `path`, a log whose name the user chose, for appending, by OpenWriteTarget: the user's own file is appended
/// to in place, and so is another user's regular file with one name, its owner and mode kept; a link, a pipe or a
/// device of the user's or root's is written through, one of the process's own descriptors that the name leads to
/// (/dev/fd/N, or any other way) is written through a duplicate when the caller passed it, and a missing file is
/// created (0644, less the umask). Nothing that stands at the name is removed or replaced: anything else there, a file
/// with more names, another user's link, pipe, device or socket, is kAccessDenied with `outcome.found` telling what
/// it is, and a file that the process may not write is its error with `found` too. `outcome` tells what was found, or
/// the link or descriptor that was refused.
ErrorCode OpenLogFile(const std::string& path, Descriptor& file, WriteOutcome& outcome);

/// How a private log begins: after what its file holds, or emptied.
enum class PrivateLogStart { Append, Replace };

/// What stood at a private log's name and was not written to.
struct ForeignFile {
    /// For `keptApart`, only its path is known.
    FoundNode node;
    /// The name beside it that the log went to instead; empty when there is none.
    std::string newPath = {};
    /// Set when the name led through a link that the owner rule does not trust.
    std::optional<RefusedLink> refused = {};
    /// Which of the files kept apart the name led to.
    std::optional<size_t> keptApart = {};
    /// The descriptor of the process that the name led to, which has no name beside it.
    std::optional<int> descriptor = {};
};

/// Opens the log `path`, which may hold secrets and lie in a folder that others may write: only a regular file of
/// the user's (root's, for root) with one name that group and others may neither read nor write is written to, in
/// place, reached through links of the user's or root's alone; a pipe or a device of theirs is written through, and
/// so is a descriptor that the caller passed, but where it is open on a regular file that group or others may read or
/// write. A missing file is created owner-only. None of `keptApart`, the files that other outputs of the process
/// reach, is written to, by whatever name or descriptor. Nothing that stands at the name is removed, replaced or
/// written to otherwise: for another user's node or file (who could read the secrets), a file with more names or that
/// group or others may read or write, a folder, a pipe that nobody reads, a refused link, a file kept apart and a
/// trusted link at the name that leads where the log cannot be written, the log goes to a new owner-only name beside
/// the given one, and `found` says what stood there. A name that ends in '/' names a folder, and a descriptor has no
/// folder: nothing is made for either, and `found` says why. A file that the open makes at the name begins with
/// `firstBytes`, in it before any other process finds the file (WriteRules::firstBytes).
ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, std::string_view firstBytes,
                             std::span<const FileId> keptApart, Descriptor& file, std::optional<ForeignFile>& found);

/// 0 for anything but a regular file.
uint64_t LogFileSize(const Descriptor& file);

/// True when the regular file that `fd` is open on holds, just before where `fd` writes (its end, for a descriptor
/// that appends), a line that has no line end: one that a full disk or a crash cut in the middle. A file that holds
/// only `firstBytes` (a byte order mark) is at the start of a line. False for a pipe, a terminal or a device, and
/// where the file cannot be read. The caller ends that line before its own.
bool EndsMidLine(int fd, std::string_view firstBytes = {});

}  // namespace platform
