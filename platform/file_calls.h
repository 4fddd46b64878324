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

/// True when both describe one inode, on one device.
inline bool AreOneInode(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/// The owner rule for a node that the program is to follow or write through at a name that the user gave: it is
/// the user's or root's and, in a folder that group or others may write or that another user owns, where anyone may
/// have laid it out or put a second name of it, the user's or the folder owner's with no second name, as the
/// kernel's protected links have it. A node with a second name is so trusted only in a folder of the user's or
/// root's that neither group nor others may write.
bool IsTrustedNode(const struct stat& node, const struct stat& folder);

/// The sticky rule of a folder such as /tmp, for a node there that the program would remove to make a new file at its
/// name: only the node's owner and the folder's owner may remove it. Root, whom the kernel lets remove anything, leaves
/// another user's regular file there too, locked or unreadable as it may be, unless that user owns the folder, as the
/// kernel's protected_regular keeps root from opening such a file: it holds that user's data. Another user's link or
/// pipe, which nothing is written through, root replaces. True outside a sticky folder.
bool MayReplaceIn(const struct stat& node, const struct stat& folder);

/// True when `fd` is open and was open, on the same file, when the process started (NoteStartingDescriptors).
bool WasOpenAtStart(int fd);

ErrorCode ListAt(int folder, const std::string& name, std::vector<std::string>& names);
ErrorCode SyncDescriptor(const Descriptor& file);

}  // namespace platform
