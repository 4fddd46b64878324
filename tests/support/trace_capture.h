#pragma once

#include <string>
#include <string_view>

#include "tests/support/files.h"

namespace support {

/// Traces into a file of its own for a scope.
class TraceCapture {
public:
    explicit TraceCapture(int level = 7);
    ~TraceCapture();

    /// The whole file so far, in UTF-8.
    std::string Text() const;
    size_t Count(std::string_view text) const;
    bool Contains(std::string_view text) const { return Count(text) != 0; }

private:
    TempDir m_dir;
};

}  // namespace support
