#pragma once

#include <cstdint>
#include <string>

#include "platform/descriptor.h"

namespace platform {

enum class LogAccess { OwnerOnly, Everyone };

/// Opens `path` for appending. A missing file is created with `access`, less the umask.
ErrorCode OpenLogFile(const std::string& path, LogAccess access, Descriptor& file);

/// Replaces whatever `path` names by an empty owner-only file. Safe in a shared folder: it follows no link.
ErrorCode RecreateLogFile(const std::string& path, Descriptor& file);

/// 0 for anything but a regular file.
uint64_t LogFileSize(const Descriptor& file);

}  // namespace platform
