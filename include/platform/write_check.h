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
/// process may not remove (kAccessDenied), and, by WriteRules::holdsAlone, a file locked by this process or one of
/// its ancestors (`lockedByCaller` set, kSharingViolation). Creates, empties and removes nothing: the user's own file
/// is opened for writing and closed again, pipes and devices are not opened. What only the open finds (a full disk,
/// a pipe without a reader, a folder removed meanwhile) is left to it.
ErrorCode CheckWriteTarget(const std::string& path, const WriteRules& rules, WriteOutcome& outcome);

/// Where writing at a name would land, found without opening or creating anything.
struct WritePlace {
    /// The node at the end of the name, or the file of the process's descriptor that the name leads to; else none.
    std::optional<FileId> node;
    bool isRegularFile = false;
    /// The name leads to a descriptor of the process, which is written through.
    bool isDescriptor = false;
    /// Where a new file would be made.
    FileId folder;
    std::string name;
};

/// Where OpenWriteTarget would write for `path`, following links as it does; empty when the walk stops before the
/// end of the name or at a descriptor that the caller did not pass.
std::optional<WritePlace> PlaceOfWriteTarget(const std::string& path);

/// The regular file that stands at `name` in `folder`, a link not followed; none for anything else. One system call,
/// so that a name can be held against a known file however deep its folder.
std::optional<FileId> RegularFileAt(const Descriptor& folder, const std::string& name);

/// The regular file that the descriptor `fd` of the process is open on, so that a name can be held against it; none
/// for anything else. A regular file is one that other runs may append to meanwhile (`>> cron.log`), unlike a terminal,
/// a pipe or a device.
std::optional<FileId> RegularFileOf(int fd);

}  // namespace platform
