#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

ErrorCode Open(const std::string& path, int flags, mode_t mode, Descriptor& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | flags, mode);
    if (fd < 0)
        return FromErrno(errno, path);
    file = Descriptor(fd);
    return kSuccess;
}

}  // namespace

ErrorCode OpenLogFile(const std::string& path, LogAccess access, Descriptor& file) {
    return Open(path, 0, access == LogAccess::OwnerOnly ? 0600 : 0666, file);
}

ErrorCode RecreateLogFile(const std::string& path, Descriptor& file) {
    ::unlink(path.c_str());
    return Open(path, O_EXCL, 0600, file);
}

uint64_t LogFileSize(const Descriptor& file) {
    struct stat status {};
    return ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
}

}  // namespace platform
