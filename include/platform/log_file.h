#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace platform {

/// Opens `path`, a log whose name the user chose, for appending, and never waits for the reader of a pipe. A link,
/// a pipe or a device is written through only when it is the user's or root's, as File::OpenPassThrough has it;
/// another user's is removed, a link as a link, and a new file made, which follows no link. A regular file is
/// appended to; a missing one is made 0644, less the umask.
ErrorCode OpenLogFile(const std::string& path, Descriptor& file);

/// How a private log begins: after what its file holds, or as a new empty file in place of whatever stood there.
enum class PrivateLogStart { Append, Replace };

/// What stood at a private log's name and was not written to.
struct ForeignFile {
    uint32_t owner;
    uint32_t permissions;
    uint32_t links;
    /// Empty when the file was replaced; else the name beside it that the log went to instead.
    std::string newPath;
};

/// Opens the log `path`, which may hold secrets and lie in a folder that others may write, for appending: only a
/// regular file that the caller or root owns, that group and others may not write and that has no other name. A
/// missing file is created owner-only. Any other file found there is not written to: it is replaced by a new
/// owner-only file, or, when it cannot be removed, the log goes to a new name beside it, and `found` says what it
/// was. When appending, a link, a pipe or a device at the name is kAccessDenied; a new start replaces it.
ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, Descriptor& file,
                             std::optional<ForeignFile>& found);

/// 0 for anything but a regular file.
uint64_t LogFileSize(const Descriptor& file);

}  // namespace platform
