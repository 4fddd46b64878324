#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_calls.h"

namespace platform {
namespace {

bool IsRegular(const struct stat& status) {
    return S_ISREG(status.st_mode);
}

/// Only the caller, or root, may have written it, and nothing else writes to it under another name.
bool IsPrivate(const struct stat& status) {
    return IsRegular(status) && status.st_nlink == 1 && (status.st_uid == ::geteuid() || status.st_uid == 0) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// Laid out by another user, or a second name of a file that may be anyone's, elsewhere.
bool IsLaidOutByOthers(const struct stat& status) {
    return status.st_nlink != 1 || (status.st_uid != ::geteuid() && status.st_uid != 0);
}

/// A regular file reached by no link, never a pipe's open that waits for a reader.
ErrorCode Open(const std::string& path, int flags, mode_t mode, Descriptor& file) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !IsRegular(status))
        return kAccessDenied;
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | flags, mode);
    if (fd < 0)
        return errno == ELOOP ? kAccessDenied : FromErrno(errno, path);
    Descriptor opened(fd);
    if (::fstat(fd, &status) != 0 || !IsRegular(status))
        return kAccessDenied;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return LastError();
    file = std::move(opened);
    return kSuccess;
}

/// Whatever stands at `path` goes, a link as a link; the new file follows no link and is nobody else's.
ErrorCode Recreate(const std::string& path, Descriptor& file) {
    ::unlink(path.c_str());
    return Open(path, O_EXCL, 0600, file);
}

/// A new owner-only file with a name of its own beside `path`: "t.log" becomes "t-Ab3xYz.log".
ErrorCode CreateBeside(const std::string& path, Descriptor& file, std::string& newPath) {
    const size_t slash = path.rfind('/');
    const size_t point = path.rfind('.');
    const bool hasExtension = point != std::string::npos && (slash == std::string::npos || point > slash + 1);
    const std::string extension = hasExtension ? path.substr(point) : std::string();
    std::string name = path.substr(0, path.size() - extension.size()) + "-XXXXXX" + extension;
    // Random, exclusive and owner-only, which follows no link at the name.
    const int fd = ::mkostemps(name.data(), static_cast<int>(extension.size()), O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return FromErrno(errno, name);
    file = Descriptor(fd);
    newPath = name;
    return kSuccess;
}

}  // namespace

ErrorCode OpenLogFile(const std::string& path, Descriptor& file) {
    bool passed = false;
    if (const ErrorCode code = OpenOwnNodeToWrite(path, O_APPEND, file, passed); passed)
        return code;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || (IsRegular(status) && !IsLaidOutByOthers(status))) {
        const ErrorCode code = Open(path, 0, kNewFileMode, file);
        // Looked at again once open, as another file may have been put in its place meanwhile.
        if (code != kSuccess || (::fstat(file.Get(), &status) == 0 && !IsLaidOutByOthers(status)))
            return code;
        file.Close();
    } else if (S_ISDIR(status.st_mode)) {
        return kAccessDenied;
    }
    // Another user's file, link, pipe or device, or a second name of a file elsewhere, would take the lines to
    // someone else: it goes, a link as a link, and a new file takes its place, or nothing when someone is quicker
    // to put another there.
    ::unlink(path.c_str());
    return Open(path, O_EXCL, kNewFileMode, file);
}

ErrorCode OpenPrivateLogFile(const std::string& path, PrivateLogStart start, Descriptor& file,
                             std::optional<ForeignFile>& found) {
    found.reset();
    struct stat status {};
    if (start == PrivateLogStart::Append) {
        // Another user's file that this one may not even open is no less theirs; a link or a pipe stays refused.
        if (const ErrorCode code = Open(path, 0, 0600, file)) {
            if (::lstat(path.c_str(), &status) != 0 || !IsRegular(status) || IsPrivate(status))
                return code;
        } else if (::fstat(file.Get(), &status) == 0 && IsPrivate(status)) {
            return kSuccess;
        }
        file.Close();
    } else if (::lstat(path.c_str(), &status) != 0 || IsPrivate(status)) {
        return Recreate(path, file);
    }
    found = ForeignFile{.owner = status.st_uid,
                        .permissions = status.st_mode & ALLPERMS,
                        .links = static_cast<uint32_t>(status.st_nlink),
                        .newPath = {}};
    // The name is not ours to keep when it cannot be removed, or when someone is quicker to put another file there.
    if (Recreate(path, file) == kSuccess)
        return kSuccess;
    return CreateBeside(path, file, found->newPath);
}

uint64_t LogFileSize(const Descriptor& file) {
    struct stat status {};
    return ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
}

}  // namespace platform
