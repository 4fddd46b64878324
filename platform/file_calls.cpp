#include "platform/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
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

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

/// The folder part of a path, "." when it has none, and the last name.
std::pair<std::string, std::string> SplitLastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

/// The rule of the kernel's protected links, for pipes and devices too: in a folder that others may write, anyone
/// may have laid out a node, or a second name of one, so only one of the user or of the folder's owner counts.
bool MayPassThrough(const struct stat& node, const struct stat& folder) {
    const uid_t user = ::geteuid();
    if (node.st_uid != user && node.st_uid != 0)
        return false;
    const bool shared = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !shared || (node.st_nlink == 1 && (node.st_uid == user || node.st_uid == folder.st_uid));
}

/// What the link itself holds, so that a link swapped in after the look at its owner is never followed.
ErrorCode ReadLinkTarget(const Descriptor& link, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link.Get(), "", text.data(), text.size());
    if (size < 0)
        return LastError();
    if (static_cast<size_t>(size) == text.size())
        return kNameTooLong;
    text.resize(static_cast<size_t>(size));
    target = std::move(text);
    return kSuccess;
}

bool IsFifo(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISFIFO(status.st_mode);
}

bool AreOneNode(const Descriptor& opened, const struct stat& node) {
    struct stat status {};
    return ::fstat(opened.Get(), &status) == 0 && status.st_dev == node.st_dev && status.st_ino == node.st_ino;
}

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
    struct statx facts {};
    const int result =
        Uninterrupted([&] { return ::statx(folder, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &facts); });
    if (result < 0)
        return ResultOf(result, name);
    status = {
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

ErrorCode OpenOwnNodeToWrite(const std::string& path, int targetFlags, Descriptor& opened, bool& passed) {
    passed = false;
    const auto [folderPath, name] = SplitLastName(path);
    const Descriptor folder = OpenAt(AT_FDCWD, folderPath, O_PATH | O_DIRECTORY);
    const Descriptor node = folder && !name.empty() ? OpenAt(folder.Get(), name, O_PATH | O_NOFOLLOW) : Descriptor();
    struct stat folderStatus {};
    struct stat nodeStatus {};
    if (!node || ::fstat(folder.Get(), &folderStatus) != 0 || ::fstat(node.Get(), &nodeStatus) != 0 ||
        S_ISREG(nodeStatus.st_mode) || S_ISDIR(nodeStatus.st_mode) || !MayPassThrough(nodeStatus, folderStatus))
        return kSuccess;
    passed = true;
    const bool isLink = S_ISLNK(nodeStatus.st_mode);
    std::string target = name;
    if (isLink) {
        if (const ErrorCode code = ReadLinkTarget(node, target))
            return code;
    }
    // Without blocking, as a pipe's open would wait for a reader.
    constexpr int kFlags = O_WRONLY | O_NONBLOCK;
    Descriptor file = isLink ? OpenAt(folder.Get(), target, kFlags | O_CREAT | targetFlags, kNewFileMode)
                             : OpenAt(folder.Get(), name, kFlags | O_NOFOLLOW);
    if (!file) {
        const int error = errno;
        return error == ENXIO && IsFifo(folder.Get(), target) ? kBrokenPipe : FromErrno(error, path);
    }
    if (!isLink && !AreOneNode(file, nodeStatus))
        return kAccessDenied;
    if (::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return LastError();
    opened = std::move(file);
    return kSuccess;
}

}  // namespace platform
