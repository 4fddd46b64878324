#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace platform {

/// OwnerOnly is for a trace, which may hold secrets and lie in a folder that others may write: it is only ever a
/// regular file reached by no link. Everyone is for a log whose path the user chose, which may be a link or a pipe.
enum class LogAccess { OwnerOnly, Everyone };

/// Opens `path` for appending, and never waits for the reader of a pipe. A missing file is created with `access`,
/// less the umask; an OwnerOnly path that is a link, a pipe or a device is kAccessDenied.
ErrorCode OpenLogFile(const std::string& path, LogAccess access, Descriptor& file);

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
