#pragma once

#include <cstdint>
#include <string>

#include "platform/descriptor.h"

namespace platform {

/// OwnerOnly is for a trace, which may hold secrets and lie in a folder that others may write: it is only ever a
/// regular file reached by no link. Everyone is for a log whose path the user chose, which may be a link or a pipe.
enum class LogAccess { OwnerOnly, Everyone };

/// Opens `path` for appending, and never waits for the reader of a pipe. A missing file is created with `access`,
/// less the umask; an OwnerOnly path that is a link, a pipe or a device is kAccessDenied.
ErrorCode OpenLogFile(const std::string& path, LogAccess access, Descriptor& file);

/// Replaces whatever `path` names by an empty owner-only file. Safe in a shared folder: it follows no link.
ErrorCode RecreateLogFile(const std::string& path, Descriptor& file);

/// 0 for anything but a regular file.
uint64_t LogFileSize(const Descriptor& file);

}  // namespace platform
