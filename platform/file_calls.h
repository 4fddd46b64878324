#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_system.h"

/// What the file calls share. `folder` is a descriptor or AT_FDCWD.
namespace platform {

/// Repeats a system call that a signal interrupted.
template <class Call>
auto Uninterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

inline ErrorCode ResultOf(long result) {
    return result < 0 ? LastError() : kSuccess;
}

/// The same for a call on `path`.
ErrorCode ResultOf(long result, const std::string& path);

/// Empty after a failure, which errno then describes.
Descriptor OpenAt(int folder, const std::string& name, int flags, unsigned permissions = 0);

/// An empty name asks about the descriptor itself.
ErrorCode StatusAt(int folder, const std::string& name, Links links, FileStatus& status);

/// A new file is for others to read, never to write: a umask only narrows this, so not even `umask 000` lets
/// another user change settings, flags, results or a log that the program wrote.
constexpr unsigned kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

/// Opens a link, a pipe or a device at `path`, a name that the user gave, to write as it stands when the user or
/// root owns it, as the kernel's protected links would have it: in a folder that others may write, only one of
/// the user or of the folder's owner that has no second name there. `passed` then tells that `opened` holds the
/// result, a link followed and its target made when missing, with `targetFlags` (O_TRUNC or O_APPEND). Else
/// `passed` is false and nothing is opened, for the caller to replace what stands there: nothing, a file or a
/// folder, or a node of another user. Never waits: a pipe without a reader is kBrokenPipe.
ErrorCode OpenOwnNodeToWrite(const std::string& path, int targetFlags, Descriptor& opened, bool& passed);

ErrorCode ListAt(int folder, const std::string& name, std::vector<std::string>& names);
ErrorCode SyncDescriptor(const Descriptor& file);

}  // namespace platform
