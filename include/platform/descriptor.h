#pragma once

#include <cstddef>
#include <utility>

#include "platform/system_error.h"

namespace platform {

/// Writes all of the data, however many calls that takes.
ErrorCode WriteAll(int fd, const void* data, size_t size);

/// Owns one file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() { Close(); }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    /// Hands the descriptor to the caller, who closes it.
    [[nodiscard]] int Release() { return std::exchange(m_fd, -1); }

    ErrorCode WriteAll(const void* data, size_t size) const { return platform::WriteAll(m_fd, data, size); }

    /// Cuts or extends the file.
    ErrorCode Truncate(int64_t size) const;

    /// Whoever wrote must check the result: some file systems report a lost write only here.
    ErrorCode Close();

private:
    int m_fd = -1;
};

}  // namespace platform
