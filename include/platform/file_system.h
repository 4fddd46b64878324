#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_error.h"

/// Calls on files and folders by their paths. A file in the place of a parent folder is kPathNotFound.
namespace platform {

constexpr bool IsNotFound(ErrorCode code) {
    return code == kFileNotFound || code == kPathNotFound;
}

enum class FileType { Regular, Folder, Link, Special };

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileId&) const = default;
};

struct FileStatus {
    FileId id;
    FileType type = FileType::Special;
    uint32_t permissions = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t size = 0;
    int64_t created = 0;  ///< Seconds since 1970; the last write where the file system does not know.
    int64_t modified = 0;
    bool isMountPoint = false;

    bool IsReadOnly() const { return (permissions & 0222) == 0; }
};

enum class Links { Follow, Keep };
ErrorCode GetFileStatus(const std::string& path, Links links, FileStatus& status);

/// Whether the process may look names up in `folder` and, with `change`, also add and remove them.
ErrorCode CheckFolderAccess(const std::string& folder, bool change);

/// True when `path`, which need not exist, is the existing `folder` or lies below it, by whatever name.
bool IsWithinFolder(const std::string& path, const std::string& folder);

/// The names in `folder`, sorted, without "." and "..".
ErrorCode ListFolder(const std::string& folder, std::vector<std::string>& names);

/// kFileExists when anything has the name. The new folder is the caller's to write, 0755 (0700 when `ownerOnly`),
/// or narrower under the umask, so that nobody else may put or replace anything in it. The all-users profile and
/// the product folder in it (ProductFolder), which every account passes on its way to the shared locks, are 0755
/// whatever the umask.
ErrorCode CreateFolder(const std::string& path, bool ownerOnly = false);

/// A new folder in which everyone may make files but only the owner of a file (or of the folder) may remove or
/// rename it: 01777, as the system's own lock folder, whatever the umask. kFileExists when anything has the name;
/// an existing folder is left as it is.
ErrorCode CreateSharedFolder(const std::string& path);

ErrorCode RemoveFile(const std::string& path);
ErrorCode RemoveFolder(const std::string& path);
ErrorCode SetPermissions(const std::string& path, uint32_t permissions);

/// Changes the owner and the group as far as the process may. Follows no link.
void TrySetOwner(const std::string& path, uint32_t owner, uint32_t group);

struct RenameOptions {
    bool replace = false;
    bool writeThrough = false;  ///< The file is on the disk before it gets the name, and the name afterwards.
};

/// kNotSameDevice when the two lie on different file systems.
ErrorCode Rename(const std::string& from, const std::string& to, RenameOptions options);

/// Waits until the regular file, or the folder's list of names, is on the disk. Does nothing for anything else.
ErrorCode SyncPath(const std::string& path);

/// Copies the bytes and the time of the last write; a new file also gets the permissions, and is removed again
/// after a failure. A target that is the source itself is kInvalidParameter.
ErrorCode CopyFile(const std::string& from, const std::string& to);

/// Makes a link, pipe, socket or device node like `from` under the free name `to`.
ErrorCode CopyNode(const std::string& from, const std::string& to);

/// The folder that TMPDIR, TMP or TEMP names, as a full path that ends with '/'; else kSystemTempFolder like that.
std::string TempFolder();
inline constexpr const char* kSystemTempFolder = "/tmp";

}  // namespace platform
