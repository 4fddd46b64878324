#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool IsRegular(const struct stat& status) {
    return S_ISREG(status.st_mode);
}

/// Never waits for a reader of a pipe: opened without blocking, which writes then get back.
ErrorCode Open(const std::string& path, int flags, mode_t mode, bool regularOnly, Descriptor& file) {
    struct stat status {};
    if (regularOnly && ::lstat(path.c_str(), &status) == 0 && !IsRegular(status))
        return kAccessDenied;
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (regularOnly ? O_NOFOLLOW : 0) | flags,
        mode);
    if (fd < 0)
        return regularOnly && errno == ELOOP ? kAccessDenied : FromErrno(errno, path);
    Descriptor opened(fd);
    if (regularOnly && (::fstat(fd, &status) != 0 || !IsRegular(status)))
        return kAccessDenied;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return LastError();
    file = std::move(opened);
    return kSuccess;
}

}  // namespace

ErrorCode OpenLogFile(const std::string& path, LogAccess access, Descriptor& file) {
    const bool ownerOnly = access == LogAccess::OwnerOnly;
    return Open(path, 0, ownerOnly ? 0600 : 0666, ownerOnly, file);
}

ErrorCode RecreateLogFile(const std::string& path, Descriptor& file) {
    ::unlink(path.c_str());
    return Open(path, O_EXCL, 0600, true, file);
}

uint64_t LogFileSize(const Descriptor& file) {
    struct stat status {};
    return ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
}

}  // namespace platform
