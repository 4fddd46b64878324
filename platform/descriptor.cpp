#include "platform/descriptor.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"

namespace platform {

ErrorCode WriteAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? LastError() : kIoDevice;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return kSuccess;
}

ErrorCode Descriptor::Truncate(int64_t size) const {
    return ResultOf(Uninterrupted([&] { return ::ftruncate(m_fd, size); }));
}

ErrorCode Descriptor::Close() {
    const int fd = std::exchange(m_fd, -1);
    // Linux frees the descriptor even when close is interrupted, so it is never repeated.
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? LastError() : kSuccess;
}

}  // namespace platform
