#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/write_target.h"

namespace platform {

/// Opens `path`, a log whose name the user chose, for appending, by OpenWriteTarget: the user's own file is appended
/// to in place, a link, a pipe or a device of the user's or root's is written through, one of the process's own
/// descriptors that the name leads to (/dev/fd/N, or any other way) is written through a duplicate when the caller
/// passed it, and anything else is replaced by a new file (0644, less the umask). `outcome` tells what was found, or
/// the link or descriptor that was refused.
ErrorCode OpenLogFile(const std::string& path, Descriptor& file, WriteOutcome& outcome);

/// How a private log begins: after what its file holds, or emptied.
enum class PrivateLogStart { Append, Replace };

/// What stood at a private log's name and was not written to.
struct ForeignFile {
    FoundNode node;
    /// Empty when the file was replaced; else the name beside it that the log went to instead.
    std::string newPath;
    /// Set when the name led through a link that the owner rule does not trust.
    std::optional<RefusedLink> refused;
};

/// Opens the log `path`, which may hold secrets and lie in a folder that others may write: only a regular file of
/// the user's (root's, for root) with one name that group and others may not write is written to, in place,
/// reached through links of the user's or root's alone; a pipe or a device of theirs is written through. A missing
/// file is created owner-only. Anything else found there is not written to: another user's node or file is replaced
/// by a new owner-only file; where it cannot be, and for a folder, a pipe that nobody reads, a refused link and a
/// trusted link at the name that leads where the log cannot be written, the log goes to a new name beside the given
/// one, and `found` says what it was. A name that ends in '/' names a folder: nothing is made for it. A file that the
/// open makes at the name begins with `firstBytes`, in it before any other process finds the file
/// (WriteRules::firstBytes).
ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, std::string_view firstBytes,
                             Descriptor& file, std::optional<ForeignFile>& found);

/// 0 for anything but a regular file.
uint64_t LogFileSize(const Descriptor& file);

}  // namespace platform
