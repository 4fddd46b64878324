#include "platform/system_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

struct Translation {
    int error;
    ErrorCode code;
};

// Read in both directions; the first row that matches wins.
constexpr Translation kTranslations[] = {
    {0, kSuccess},
    {ENOSYS, kInvalidFunction},
    {ENOENT, kFileNotFound},
    {ENOENT, kPathNotFound},
    {EMFILE, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},
    {EISDIR, kAccessDenied},
    {EBADF, kInvalidHandle},
    {ENOMEM, kNotEnoughMemory},
    {EXDEV, kNotSameDevice},
    {EROFS, kWriteProtect},
    {ENODEV, kBadUnit},
    {ENXIO, kBadUnit},
    {EBUSY, kSharingViolation},
    {ETXTBSY, kSharingViolation},
    {EAGAIN, kSharingViolation},
    {EOPNOTSUPP, kNotSupported},
    {EEXIST, kFileExists},
    {EEXIST, kAlreadyExists},
    {EINVAL, kInvalidParameter},
    {EPIPE, kBrokenPipe},
    {ENAMETOOLONG, kNameTooLong},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {ESPIPE, kSeekOnDevice},
    {ENOTEMPTY, kDirNotEmpty},
    {EFBIG, kFileTooLarge},
    {ETIMEDOUT, kWaitTimeout},
    {ENOTDIR, kNotADirectory},
    {EINTR, kOperationAborted},
    {EFAULT, kNoAccess},
    {EIO, kIoDevice},
    {ELOOP, kCannotResolveName},
};

bool ParentExists(const std::string& path) {
    const size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    struct stat status {};
    return slash == std::string::npos || ::stat(path.substr(0, slash + 1).c_str(), &status) == 0;
}

std::wstring ErrnoText(int error) {
    char buffer[256];
    return ::strerrorname_np(error) ? DecodeSystem(::strerror_r(error, buffer, sizeof buffer)) : std::wstring();
}

}  // namespace

ErrorCode FromErrno(int error) {
    for (const Translation& row : kTranslations) {
        if (row.error == error)
            return row.code;
    }
    return kErrnoBit | static_cast<ErrorCode>(error);
}

ErrorCode FromErrno(int error, const std::string& path) {
    return error == ENOENT && !ParentExists(path) ? kPathNotFound : FromErrno(error);
}

ErrorCode LastError() {
    return FromErrno(errno);
}

std::wstring ErrorText(ErrorCode code) {
    for (const Translation& row : kTranslations) {
        if (row.code == code)
            return ErrnoText(row.error);
    }
    return (code & 0xFFFF0000) == kErrnoBit ? ErrnoText(static_cast<int>(code & 0xFFFF)) : std::wstring();
}

}  // namespace platform
