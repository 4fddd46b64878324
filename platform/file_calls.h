#pragma once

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

ErrorCode ListAt(int folder, const std::string& name, std::vector<std::string>& names);
ErrorCode SyncDescriptor(const Descriptor& file);

}  // namespace platform
