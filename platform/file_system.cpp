#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "platform/file_calls.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr size_t kCopyBlockSize = 128 * 1024;

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

/// Without links and ending with '/'; empty when the path does not exist.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return {};
    const std::string real = buffer;
    return real.ends_with('/') ? real : real + '/';
}

constexpr mode_t kEveryoneReads = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;

bool AreOneFolder(const struct stat& folder, const std::string& path) {
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 && AreOneInode(named, folder);
}

/// The all-users profile and the product folder in it: every account passes them on its way to the shared locks.
bool LeadsToTheSharedLocks(const Descriptor& folder) {
    struct stat status {};
    return ::fstat(folder.Get(), &status) == 0 &&
           (AreOneFolder(status, AllUsersProfile()) || AreOneFolder(status, ProductFolder()));
}

/// Gives a folder that the caller has just made `mode`, whatever the umask. Through a descriptor of the folder,
/// which no link leads to, and only while it is still the caller's and nobody else may have put anything in it.
ErrorCode Widen(const Descriptor& folder, const std::string& path, mode_t mode) {
    struct stat status {};
    if (::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0)
        return kAccessDenied;
    return ResultOf(::fchmod(folder.Get(), mode), path);
}

int RenameToFreeName(const std::string& from, const std::string& to) {
    const int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result == 0 || errno != EINVAL)
        return result;
    // Some network file systems lack the flag.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) != 0)
        return ::rename(from.c_str(), to.c_str());
    errno = EEXIST;
    return -1;
}

ErrorCode CopyBytes(const File& source, const Descriptor& target) {
    std::vector<char> block(kCopyBlockSize);
    for (size_t count = block.size(); count == block.size();) {
        if (const ErrorCode code = source.Read(block.data(), block.size(), count))
            return code;
        if (const ErrorCode code = target.WriteAll(block.data(), count))
            return code;
    }
    return kSuccess;
}

ErrorCode Overwrite(const File& source, Descriptor& target, bool isNew) {
    struct stat from {};
    struct stat to {};
    if (::fstat(source.Get(), &from) != 0 || ::fstat(target.Get(), &to) != 0)
        return LastError();
    if (AreOneInode(from, to))
        return kInvalidParameter;
    const bool isRegular = S_ISREG(to.st_mode);
    if (const ErrorCode code = isRegular ? target.Truncate(0) : kSuccess)
        return code;
    if (const ErrorCode code = CopyBytes(source, target))
        return code;
    // The copy is whole without these, and not every file system or owner allows them.
    if (isNew)
        ::fchmod(target.Get(), from.st_mode & ACCESSPERMS);
    const timespec times[] = {{0, UTIME_OMIT}, from.st_mtim};
    if (isRegular)
        ::futimens(target.Get(), times);
    return target.Close();
}

}  // namespace

ErrorCode GetFileStatus(const std::string& path, Links links, FileStatus& status) {
    return StatusAt(AT_FDCWD, path, links, status);
}

ErrorCode CheckFolderAccess(const std::string& folder, bool change) {
    return ResultOf(::faccessat(AT_FDCWD, folder.c_str(), change ? W_OK | X_OK : X_OK, AT_EACCESS), folder);
}

bool IsWithinFolder(const std::string& path, const std::string& folder) {
    std::string real = RealPath(path);
    for (std::string rest = path; real.empty() && rest != ParentOf(rest); real = RealPath(rest))
        rest = ParentOf(rest);
    const std::string realFolder = RealPath(folder);
    return !realFolder.empty() && real.starts_with(realFolder);
}

ErrorCode ListFolder(const std::string& folder, std::vector<std::string>& names) {
    return ListAt(AT_FDCWD, folder, names);
}

ErrorCode CreateFolder(const std::string& path, bool ownerOnly) {
    // The umask only narrows these, so no umask can give group or others the right to write.
    const ErrorCode code =
        ResultOf(Uninterrupted([&] { return ::mkdir(path.c_str(), ownerOnly ? S_IRWXU : kEveryoneReads); }), path);
    if (code != kSuccess || ownerOnly)
        return code;
    const Descriptor folder = OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    return folder && LeadsToTheSharedLocks(folder) ? Widen(folder, path, kEveryoneReads) : kSuccess;
}

ErrorCode CreateSharedFolder(const std::string& path) {
    // Made private first, so that nothing is put in it before it is sticky.
    if (const ErrorCode code = CreateFolder(path, true))
        return code;
    const Descriptor folder = OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!folder)
        return ResultOf(folder.Get(), path);
    return Widen(folder, path, S_ISVTX | ACCESSPERMS);
}

ErrorCode RemoveFile(const std::string& path) {
    return ResultOf(Uninterrupted([&] { return ::unlink(path.c_str()); }), path);
}

ErrorCode RemoveFolder(const std::string& path) {
    const ErrorCode code = ResultOf(Uninterrupted([&] { return ::rmdir(path.c_str()); }), path);
    FileStatus status;
    return code == kPathNotFound && GetFileStatus(path, Links::Keep, status) == kSuccess ? kNotADirectory : code;
}

ErrorCode SetPermissions(const std::string& path, uint32_t permissions) {
    return ResultOf(Uninterrupted([&] { return ::chmod(path.c_str(), permissions); }), path);
}

void TrySetOwner(const std::string& path, uint32_t owner, uint32_t group) {
    // Whoever may not give a file away may still hand it to a group of theirs.
    for (const uid_t user : {owner, static_cast<uid_t>(-1)}) {
        if (::lchown(path.c_str(), user, group) == 0)
            return;
    }
}

ErrorCode Rename(const std::string& from, const std::string& to, RenameOptions options) {
    if (const ErrorCode code = options.writeThrough ? SyncPath(from) : kSuccess)
        return code;
    const int result = Uninterrupted(
        [&] { return options.replace ? ::rename(from.c_str(), to.c_str()) : RenameToFreeName(from, to); });
    if (result < 0) {
        const ErrorCode code = ResultOf(result, from);
        return code == kFileNotFound ? FromErrno(ENOENT, to) : code;
    }
    return options.writeThrough ? SyncPath(ParentOf(to)) : kSuccess;
}

ErrorCode SyncPath(const std::string& path) {
    FileStatus status;
    if (const ErrorCode code = GetFileStatus(path, Links::Keep, status))
        return code;
    if (status.type != FileType::Regular && status.type != FileType::Folder)
        return kSuccess;
    const Descriptor file = OpenAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK);
    if (file)
        return SyncDescriptor(file);
    // What may be moved but not read cannot be synced, and is no less moved for that.
    return errno == EACCES ? kSuccess : ResultOf(file.Get(), path);
}

ErrorCode CopyFile(const std::string& from, const std::string& to) {
    File source;
    if (const ErrorCode code = source.Open(from, {.pattern = OpenOptions::Pattern::Sequential}))
        return code;
    Descriptor target = OpenAt(AT_FDCWD, to, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    const bool isNew = static_cast<bool>(target);
    if (!isNew && errno == EEXIST)
        target = OpenAt(AT_FDCWD, to, O_WRONLY);
    if (!target)
        return ResultOf(target.Get(), to);
    const ErrorCode code = Overwrite(source, target, isNew);
    if (code != kSuccess && isNew)
        RemoveFile(to);
    return code;
}

ErrorCode CopyNode(const std::string& from, const std::string& to) {
    struct stat node {};
    if (const ErrorCode code = ResultOf(::lstat(from.c_str(), &node), from))
        return code;
    if (!S_ISLNK(node.st_mode))
        return ResultOf(::mknod(to.c_str(), node.st_mode, node.st_rdev), to);
    char target[PATH_MAX + 1] = {};
    if (const ErrorCode code = ResultOf(::readlink(from.c_str(), target, PATH_MAX), from))
        return code;
    return ResultOf(::symlink(target, to.c_str()), to);
}

std::string TempFolder() {
    std::string folder;
    for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) {
        if (folder.empty())
            folder = EnvironmentVariable(variable).value_or("");
    }
    if (folder.empty())
        folder = kSystemTempFolder;
    if (!folder.starts_with('/'))
        folder = CurrentDirectory() + '/' + folder;
    return folder.ends_with('/') ? folder : folder + '/';
}

}  // namespace platform
