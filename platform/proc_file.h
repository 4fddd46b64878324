#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

/// The start of a /proc file of "name: number" lines. Safe in a signal handler.
class ProcFile {
public:
    explicit ProcFile(const char* path);

    explicit operator bool() const { return m_size != 0; }

    /// The number on the first line with that name; 0 when there is none.
    uint64_t Number(std::string_view name) const;

private:
    char m_text[4096];
    size_t m_size = 0;
};

}  // namespace platform
