#include "platform/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

namespace platform {
namespace {

FileType TypeOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileType::Regular;
    if (S_ISDIR(mode))
        return FileType::Folder;
    return S_ISLNK(mode) ? FileType::Link : FileType::Special;
}

FileStatus StatusOf(const struct statx& facts) {
    return {
        .id = {makedev(facts.stx_dev_major, facts.stx_dev_minor), facts.stx_ino},
        .type = TypeOf(facts.stx_mode),
        .permissions = facts.stx_mode & static_cast<uint32_t>(ACCESSPERMS),
        .owner = facts.stx_uid,
        .group = facts.stx_gid,
        .size = static_cast<int64_t>(facts.stx_size),
        .created = (facts.stx_mask & STATX_BTIME ? facts.stx_btime : facts.stx_mtime).tv_sec,
        .modified = facts.stx_mtime.tv_sec,
        .isMountPoint = (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0,
    };
}

/// Without the birth time, which is then the last write's, nor the mark of a mount point.
FileStatus StatusOf(const struct stat& node) {
    return {
        .id = {node.st_dev, node.st_ino},
        .type = TypeOf(node.st_mode),
        .permissions = node.st_mode & static_cast<uint32_t>(ACCESSPERMS),
        .owner = node.st_uid,
        .group = node.st_gid,
        .size = static_cast<int64_t>(node.st_size),
        .created = node.st_mtim.tv_sec,
        .modified = node.st_mtim.tv_sec,
    };
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

}  // namespace

ErrorCode ResultOf(long result, const std::string& path) {
    if (result >= 0)
        return kSuccess;
    return errno == ENOTDIR ? kPathNotFound : FromErrno(errno, path);
}

Descriptor OpenAt(int folder, const std::string& name, int flags, unsigned permissions) {
    return Descriptor(
        Uninterrupted([&] { return ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, permissions); }));
}

ErrorCode StatusAt(int folder, const std::string& name, Links links, FileStatus& status) {
    const int flags = (links == Links::Keep ? AT_SYMLINK_NOFOLLOW : 0) | (folder == AT_FDCWD ? 0 : AT_EMPTY_PATH);
    // Set once statx is refused, which no file system does: a seccomp filter, as older container runtimes' default
    // profiles refuse it with EPERM, or a kernel without it. fstatat then tells all but the birth time and the mark of
    // a mount point, which FolderCursor tells by the device instead, as on kernels that do not mark one.
    static std::atomic<bool> refused = false;
    if (!refused.load(std::memory_order_relaxed)) {
        struct statx facts {};
        const int result = Uninterrupted(
            [&] { return ::statx(folder, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &facts); });
        if (result == 0) {
            status = StatusOf(facts);
            return kSuccess;
        }
        if (errno != EPERM && errno != ENOSYS)
            return ResultOf(result, name);
        refused.store(true, std::memory_order_relaxed);
    }
    struct stat node {};
    const int result = Uninterrupted([&] { return ::fstatat(folder, name.c_str(), &node, flags); });
    if (result < 0)
        return ResultOf(result, name);
    status = StatusOf(node);
    return kSuccess;
}

ErrorCode ListAt(int folder, const std::string& name, std::vector<std::string>& names) {
    const int fd = Uninterrupted([&] { return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno == ENOENT ? kPathNotFound : ResultOf(fd, name);
    const std::unique_ptr<DIR, CloseListing> listing(::fdopendir(fd));
    if (!listing) {
        const Descriptor unused(fd);
        return LastError();
    }
    names.clear();
    for (errno = 0; const dirent* entry = ::readdir(listing.get()); errno = 0) {
        const std::string_view found = entry->d_name;
        if (found != "." && found != "..")
            names.emplace_back(found);
    }
    const ErrorCode code = LastError();
    std::sort(names.begin(), names.end());
    return code;
}

ErrorCode SyncDescriptor(const Descriptor& file) {
    const int result = Uninterrupted([&] { return ::fsync(file.Get()); });
    return result < 0 && errno == EINVAL ? kSuccess : ResultOf(result);
}

bool IsTrustedNode(const struct stat& node, const struct stat& folder) {
    const uid_t user = ::geteuid();
    if (node.st_uid != user && node.st_uid != 0)
        return false;
    // Its owner lays out what he likes in his folder, and may give a link of root's a second name there.
    const bool shared = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_uid != user && folder.st_uid != 0);
    return !shared || (node.st_nlink == 1 && (node.st_uid == user || node.st_uid == folder.st_uid));
}

bool MayReplaceIn(const struct stat& node, const struct stat& folder) {
    const uid_t user = ::geteuid();
    if ((folder.st_mode & S_ISVTX) == 0 || node.st_uid == user)
        return true;
    return user == 0 ? !S_ISREG(node.st_mode) || node.st_uid == folder.st_uid : folder.st_uid == user;
}

}  // namespace platform
